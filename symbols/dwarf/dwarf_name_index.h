#pragma once

// The reader's pooled texts and its index from a name to the numbers of the entries that bear
// it. Pooled texts live as long as the pool, so equal texts are one pointer; the index holds
// .debug_info offsets while the debug information is read, and entry numbers once
// `ConvertOffsets` has run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <vector>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_hashes.h"
#include "symbols/dwarf/sorted_vector.h"
#include "symbols/dwarf/store/string_chunk_handler.h"

namespace symbols {

class CDWARFEntryList;

// One copy of every distinct text, alive until the pool is reset or destroyed.
class CDWARFStringPool {
public:
    using Chunks = support::CStringChunkHandler<4096>;
    // The bytes of text storage in one chunk.
    static constexpr std::ptrdiff_t kChunkText = Chunks::kTextBytes;

    CDWARFStringPool() = default;
    CDWARFStringPool(const CDWARFStringPool&) = delete;
    CDWARFStringPool& operator=(const CDWARFStringPool&) = delete;

    // The pooled copy of a text; null for null. The text is copied before the set records a
    // pointer, so a failed allocation leaves no table holding the caller's buffer.
    const char* Intern(const char* text);
    // Whether the text is a pooled copy (this very pointer).
    bool IsPooled(const char* text) const;
    // Frees every pooled text.
    void Reset();
    std::size_t Count() const { return texts_.size(); }
    std::size_t BucketCount() const { return texts_.bucket_count(); }
    const Chunks& Storage() const { return chunks_; }

private:
    Chunks chunks_;
    boost::unordered_set<const char*, NameHash, NameEqual> texts_;
};

// How the name index turns its offsets into entry numbers, with progress.
class COffsetToIndex {
public:
    virtual ~COffsetToIndex() = default;
    // Replaces the number in place.
    virtual void Map(std::uint32_t* number) = 0;
    virtual void Start(int message, std::int64_t total, std::int64_t* step) = 0;
    virtual void Advance() = 0;
};

class NameIndex {
public:
    using Numbers = SortedVector<std::uint32_t>;
    // The progress phase of the conversion.
    static constexpr int kConversionPhase = progress_phase_names;

    // The buckets each of the two tables starts with.
    static constexpr std::size_t kInitialBuckets = 17;

    // The names it keeps are texts of the pool.
    NameIndex(CDWARFEntryList& store, CDWARFStringPool& pool);
    // What `Add` remembers points into the index's own tables.
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // Keeps the name (its pooled copy: the first pointer kept for a text stays) and, with
    // `record`, adds the value to its numbers. Answers the kept pointer; the empty text for a
    // null or empty name.
    const char* Add(const char* name, std::uint32_t value, bool record);
    void Remove(const char* name, std::uint32_t value);
    // Back to the state of a new index: no names, offsets not converted.
    void Clear();
    // The numbers of a name; an empty set for an unknown one.
    const Numbers& Find(const char* name) const;
    // Removes the values of an ascending sequence from the name's numbers.
    void RemoveAll(const char* name, const std::vector<std::uint32_t>& ascending);
    std::vector<const char*> AllNames() const;
    // Runs once: every number through the converter, name by name.
    void ConvertOffsets(COffsetToIndex& converter);
    // With a name, the entries of that name and their parents; without one (null), every name
    // in strcmp order with its numbers: offsets twelve to a line before the conversion, one
    // entry a line after it. A number that names no entry of the store is written as such.
    void Dump(std::ostream& out, const char* name) const;
    // The linkage names that entry lines of the dumps use.
    void SetLinkageNames(const EntryTextMap* names) { linkage_names_ = names; }
    // -1 before the conversion, then the number of names converted.
    int Converted() const { return converted_; }
    CDWARFEntryList& Store() const { return *store_; }
    std::size_t NameBucketCount() const { return names_.bucket_count(); }
    std::size_t NumberBucketCount() const { return numbers_.bucket_count(); }
    // The hashed containers' default: one entry a bucket.
    float MaxLoadFactor() const { return numbers_.max_load_factor(); }

private:
    CDWARFEntryList* store_;
    CDWARFStringPool* pool_;
    const EntryTextMap* linkage_names_ = nullptr;
    // Numbers that land before the end of a name's list wait in a short sorted list of their
    // own, by the name's kept pointer, and are merged in when the list is read: the passes after
    // the first add many numbers to the middle of long lists. A number is in one list or the
    // other, never both.
    using WaitingNumbers = std::unordered_map<const char*, Numbers>;
    // Merges the name's waiting numbers into its list.
    void MergeWaiting(const char* kept, Numbers& numbers) const;
    void MergeAllWaiting() const;

    // What `Add` remembers of a text it was given, by the text's address: its kept copy and,
    // once the name has numbers, their list (the map's elements stay where they are until
    // erased). A slot holds only while the generation, counted up by every erasure, is the same.
    struct Recent {
        const char* text = nullptr;
        const char* kept = nullptr;
        Numbers* numbers = nullptr;
        std::uint64_t generation = 0;
    };
    static constexpr std::size_t kRecentSlots = 4096;
    std::vector<Recent> recent_;
    std::uint64_t generation_ = 1;

    boost::unordered_set<const char*, NameHash, NameEqual> names_;
    mutable boost::unordered_map<const char*, Numbers, NameHash, NameEqual> numbers_;
    mutable WaitingNumbers waiting_;
    int converted_ = -1;
};

} // namespace symbols
