#pragma once

// From a .debug_info offset to the number of the entry with that offset, tuned for the reader's
// walks, which ask for the same offset again or for the next entry; and the order of scope
// entries by address. The cursor searches a compact copy of the entries' offsets, which it
// extends as entries are appended: an entry's offset is fixed when it is appended.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "symbols/dwarf/dwarf_entry_list.h"

namespace symbols {

// Where references to offsets that match no entry are told.
class CBadOffsetReporter {
public:
    virtual ~CBadOffsetReporter() = default;
    // The offset asked for and the offset asked for before it (normally the referring entry's).
    virtual void Report(std::uint32_t offset, std::uint32_t referrer) = 0;
};

class DIEOffsetCursor {
public:
    DIEOffsetCursor() = default;
    DIEOffsetCursor(CDWARFEntryList& store, CBadOffsetReporter* reporter) {
        Initialise(store, reporter);
    }
    void Initialise(CDWARFEntryList& store, CBadOffsetReporter* reporter) {
        store_ = &store;
        reporter_ = reporter;
        offsets_.clear();
        Forget();
    }
    // The number of the entry with the offset; all ones, reported, when none has it.
    std::uint32_t IndexOf(std::uint32_t offset);
    void Remember(std::uint32_t offset, std::uint32_t index) {
        lastOffset_ = offset;
        lastIndex_ = index;
    }
    void Forget() { Remember(kNoEntry, kNoEntry); }
    void SetIndex(std::uint32_t index) { lastIndex_ = index; }
    std::uint32_t LastOffset() const { return lastOffset_; }
    std::uint32_t LastIndex() const { return lastIndex_; }

private:
    // How far back from the last entry a search looks first.
    static constexpr std::size_t kNearEnd = 4096;
    // Brings the copy of the offsets up to the store's entries.
    void sync();

    CDWARFEntryList* store_ = nullptr;
    CBadOffsetReporter* reporter_ = nullptr;
    std::vector<std::uint32_t> offsets_;
    std::uint32_t lastOffset_ = kNoEntry;
    std::uint32_t lastIndex_ = kNoEntry;
};

// Scope entries by start address; at an equal start the enclosing scope first (unless
// `endOnly`), then the shorter range. The elements compared are entries, or records whose first
// member is the entry pointer.
struct ScopeOrder {
    CDWARFEntryList* store = nullptr;
    bool endOnly = false;
    bool operator()(CDWARFEntry* x, CDWARFEntry* y) const;
    template <class Record>
    bool operator()(const Record* x, const Record* y) const {
        return (*this)(EntryOf(x), EntryOf(y));
    }

private:
    // A standard-layout record and its first member share their address.
    template <class Record>
    static CDWARFEntry* EntryOf(const Record* record) {
        if constexpr (std::is_same<Record, CDWARFEntry>::value) {
            return const_cast<CDWARFEntry*>(record);
        } else {
            static_assert(std::is_standard_layout<Record>::value,
                          "a scope record starts with its entry pointer");
            return *reinterpret_cast<CDWARFEntry* const*>(record);
        }
    }
};

} // namespace symbols
