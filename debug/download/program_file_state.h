#pragma once

// Everything a thread keeps about its loaded program: the multiplexing program file, its sync
// addresses and the tables the symbol, overlay, source and expression services build over it.
// A load or a clear replaces the whole state at once; the replaced one goes to the background
// deleter (program_file_deleter.h), because tearing down a large program's tables takes long.

#include "debug/download/source_file_lookup.h"
#include "debug/targets/stpid.h"
#include "debug/threads/address_alias_iterator.h"
#include "objfile/handles.h"
#include "objfile/symbol_handles.h"
#include "symbols/address_maps/address_range_map.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CObjFileManager;
class CObjFileMux;
class CProgFileSyncAddresses;
class ProgramFileContext;

// The expression evaluator's cache of plain identifier lookups: the outcome of each name, found
// or not, kept for the most recently used names. The entries form a recency list over an array
// of slots (most recent first); when more names are held than the capacity, the least recently
// used one gives up its slot.
struct ProgramFileNameCache {
    struct Entry {
        bool found = false;
        CGenericSymHandle symbol;
        std::size_t slot = 0;
    };
    struct Slot {
        std::map<std::string, Entry>::iterator entry;
        std::size_t previous = kNone;
        std::size_t next = kNone;
    };
    static constexpr std::size_t kNone = ~std::size_t{0};

    explicit ProgramFileNameCache(std::size_t capacity);
    // The entry of the name, made (not found, null symbol) when the name is new, and moved to
    // the front of the recency list; the flag tells whether it was made now.
    std::pair<Entry*, bool> FindOrInsert(const std::string& name);
    // Forgets every name; the slots' storage stays.
    void Clear();
    std::size_t Size() const { return entries_.size(); }
    std::size_t Capacity() const { return capacity_; }
    // The names from the most recently to the least recently used.
    std::vector<std::string> RecencyOrder() const;

private:
    void Unlink(std::size_t slot);
    void LinkAtFront(std::size_t slot);

    std::size_t capacity_;
    std::map<std::string, Entry> entries_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> freeSlots_;
    std::size_t head_ = kNone;
    std::size_t tail_ = kNone;
};

class ProgramFileState {
public:
    static constexpr std::size_t kListCount = 7;
    static constexpr std::size_t kNameCacheCapacity = 1024;
    // The name lists of completion, built when first needed: the I/O register names, the
    // low-level names, those with the debug information's, the names in the current scope and
    // those with the low-level names, the type names, and the matcher's scratch list. The names
    // stay owned by the tables.
    using List = std::vector<const char*>;
    using OverlayKey = std::pair<handles::OverlayAreaHandle, handles::OverlayHandle>;
    using OverlaySlot = std::pair<handles::OverlayAreaHandle, std::uint64_t>;

    // An empty state: a new program file for the context's object-file manager with the
    // thread's address-size kind, and sync addresses over the context. The program file's
    // operations hold the manager's lock (CObjFileMux::OperationLock), so that the threads that
    // use it take turns.
    ProgramFileState(ProgramFileContext& context, const STPID& identifier);
    ProgramFileState(const ProgramFileState&) = delete;
    ProgramFileState& operator=(const ProgramFileState&) = delete;
    virtual ~ProgramFileState();

    const STPID& Identifier() const { return identifier_; }
    ProgramFileContext& Context() const { return *context_; }
    CObjFileMux& ProgramFile() const { return *programFile_; }
    CProgFileSyncAddresses& SyncAddresses() const { return *syncAddresses_; }
    ProgramFileNameCache& NameCache() const { return *nameCache_; }
    List& ListAt(std::size_t i) { return lists_.at(i); }
    // Every name of the debug information, sorted; held apart from the seven lists and made
    // again by each query that uses it.
    List& AllNamesList() { return allNames_; }
    std::string& ResolvedSourcePath() { return resolvedSourcePath_; }
    // The source-file questions, answered from the program file's tables for the thread.
    SourceFileLookup SourceFiles();

    // Takes a copy of the source program file in place of this state's one.
    void ReplaceProgramFile(CObjFileMux& source);
    // Empties the lists that depend on the current frame: the fourth, fifth and seventh.
    void ClearAddressLists();
    // Empties every per-program list.
    void ClearLists();
    // Numbers the program file's overlay areas and the overlays of each; once, and only when
    // the file has overlays.
    void BuildOverlayTables();

    // Null until the overlay tables are built.
    const std::vector<handles::OverlayAreaHandle>* OverlayAreaArray() const {
        return overlayAreas_.get();
    }
    // The area's position in the array; -1 when the tables do not know it.
    std::int64_t OverlayAreaIndex(const handles::OverlayAreaHandle& area) const;
    // The index of the overlay within its area; -1 when the tables do not know it.
    std::int64_t OverlayIndex(const handles::OverlayAreaHandle& area,
                              const handles::OverlayHandle& overlay) const;
    // The overlay at an index of an area; the null overlay when there is none.
    handles::OverlayHandle OverlayAt(const handles::OverlayAreaHandle& area,
                                     std::uint64_t index) const;
    std::size_t OverlayCount() const { return overlayMap_.size(); }
    // The overlay recorded as active in each area.
    std::map<handles::OverlayAreaHandle, handles::OverlayHandle>& ActiveOverlays() {
        return activeOverlays_;
    }

    // The copies of program ranges the user declared, and the aliases of an address a lookup
    // tries; both start empty with every state.
    symbols::AddressRangeMap& AddressMap() { return addressMap_; }
    AddressAliasIterator& Aliases() { return aliases_; }

private:
    STPID identifier_;
    std::array<List, kListCount> lists_;
    List allNames_;
    std::map<handles::OverlayAreaHandle, std::uint64_t> overlayAreaMap_;
    std::unique_ptr<std::vector<handles::OverlayAreaHandle>> overlayAreas_;
    std::map<OverlayKey, std::uint64_t> overlayIndexMap_;
    std::map<OverlaySlot, handles::OverlayHandle> overlayMap_;
    std::map<handles::OverlayAreaHandle, handles::OverlayHandle> activeOverlays_;
    ProgramFileContext* context_;
    // Kept for the program file, which may outlive the context in the deleter's queue.
    std::shared_ptr<CObjFileManager> manager_;
    std::unique_ptr<CObjFileMux> programFile_;
    std::unique_ptr<CProgFileSyncAddresses> syncAddresses_;
    std::unique_ptr<ProgramFileNameCache> nameCache_;
    std::string resolvedSourcePath_;
    symbols::AddressRangeMap addressMap_;
    // After context_, which it is made from.
    AddressAliasIterator aliases_{*context_};
};

// Builds a state for the context into the cell.
void MakeProgramFileState(std::unique_ptr<ProgramFileState>& cell, ProgramFileContext& context,
                          const STPID& identifier);
