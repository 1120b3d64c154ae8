/*
 * Owns the profiler's function records and the address ranges that gather them by start address,
 * and answers lookups by exact start, by containing address and by group. A record is made by one
 * of the New methods, which only take pool memory and fill it in; AddFunction then puts it into
 * the range of its start, held both in an ordered map and in a hash table that must agree.
 * FindByAddress instead walks a tree that BuildSearchTree links from the ordered map, so it sees
 * added ranges only after a rebuild. The whole-index operations walk the ordered map range by
 * range. Clear frees everything at once and ends every record and range pointer handed out.
 */
#include "debug/profilers/trace_profile/profiler_function_index.h"

#include <new>

// ---- Storage. ----

template <class T>
T* CProfilerFunctionIndex::Pool<T>::Take(std::uint32_t blockSize) {
    // A block size of 0 turns the pool off, which is how the New methods come to return null.
    if (blockSize == 0)
        return nullptr;
    // Only the last block has free places, and used counts the places taken in that one alone.
    // With blocks of 4, the fifth Take finds used at 4, opens a second block and restarts used at
    // 0. Earlier blocks never move, so pointers to their elements stay valid until Release.
    if (blocks.empty() || used >= blocks.back().size) {
        // Each block keeps the size it was made with, as the size passed in may differ from one
        // call to the next. The memory is raw; elements are constructed one by one as they are
        // taken.
        blocks.push_back({static_cast<T*>(::operator new(sizeof(T) * blockSize)), blockSize});
        used = 0;
    }
    return new (blocks.back().slots + used++) T();
}

template <class T>
template <class Visit>
void CProfilerFunctionIndex::Pool<T>::ForEach(Visit visit) const {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // Every block before the last is full, since a new one is opened only then; the last holds
        // used elements. Places beyond that were never constructed and must not be visited.
        const std::uint32_t count = b + 1 == blocks.size() ? used : blocks[b].size;
        for (std::uint32_t i = 0; i < count; ++i)
            visit(blocks[b].slots[i]);
    }
}

template <class T>
void CProfilerFunctionIndex::Pool<T>::Release() {
    // The elements were built by placement new in raw memory, so their destructors have to be
    // called by hand, and before the blocks are freed.
    ForEach([](T& slot) { slot.~T(); });
    for (const Block& block : blocks)
        ::operator delete(block.slots);
    blocks.clear();
    used = 0;
}

CProfilerFunctionIndex::~CProfilerFunctionIndex() {
    Clear();
}

// The record belongs to the pool, not to the caller, and no lookup finds it until AddFunction is
// called with it. A record that is never added still takes its place until Clear.
CProfilerFunctionRecord* CProfilerFunctionIndex::NewFunctionRecord() {
    return records_.Take(recordBlockSize);
}

CProfilerFunctionRecord* CProfilerFunctionIndex::NewFromFunctionSymbol(
    symbols::CHiSymbolTable* symbols, symbols::CLoSymbolTable* labels,
    const handles::HiSymHandle& symbol, std::uint64_t start, std::uint64_t end,
    ProgramFileContext* context, std::uint32_t tag) {
    CProfilerFunctionRecord* record = NewFunctionRecord();
    if (record != nullptr)
        record->InitFromFunctionSymbol(symbols, labels, symbol, start, end, context, tag);
    return record;
}

CProfilerFunctionRecord* CProfilerFunctionIndex::NewFromSymbol(
    symbols::CLoSymbolTable* symbols, const handles::LoSymHandle& symbol, std::uint64_t start,
    std::uint64_t end, ProgramFileContext* context, std::uint32_t tag) {
    CProfilerFunctionRecord* record = NewFunctionRecord();
    if (record != nullptr)
        record->InitFromSymbol(symbols, symbol, start, end, context, tag);
    return record;
}

CProfilerFunctionRecord* CProfilerFunctionIndex::NewNamed(const std::string& name,
                                                          std::uint64_t start, std::uint64_t end) {
    CProfilerFunctionRecord* record = NewFunctionRecord();
    if (record != nullptr)
        record->InitNamed(name, start, end);
    return record;
}

CProfilerFunctionRecord* CProfilerFunctionIndex::NewTask(const ProfilerTaskContext* task) {
    CProfilerFunctionRecord* record = NewFunctionRecord();
    if (record != nullptr)
        record->InitTask(task);
    return record;
}

CProfilerFunctionRecord* CProfilerFunctionIndex::NewEmpty() {
    CProfilerFunctionRecord* record = NewFunctionRecord();
    if (record != nullptr)
        record->InitEmpty(false);
    return record;
}

CProfilerAddressRange* CProfilerFunctionIndex::NewRangeSlot() {
    return ranges_.Take(rangeBlockSize);
}

void CProfilerFunctionIndex::Clear() {
    rangesByStart_.clear();
    rangeIndex_.Clear();
    sortedRanges_.clear();
    // The index owns the overlay contexts, which come from outside its pools and so are deleted
    // singly.
    for (CProfilerOverlayContext* context : overlayContexts_)
        delete context;
    overlayContexts_.clear();
    ranges_.Release();
    records_.Release();
    recordsAdded_ = 0;
    // Counts up rather than restarting at 0, so that a generation remembered from before the
    // clearing does not match again. AddFunction and RemovePinnedRanges advance it too.
    ++generation_;
}

// ---- Overlay contexts. ----

void CProfilerFunctionIndex::AddOverlayContext(CProfilerOverlayContext* context) {
    // Ownership passes to the index: Clear deletes the context, so it must come from new and be
    // added only once.
    overlayContexts_.push_back(context);
}

CProfilerOverlayContext*
CProfilerFunctionIndex::FindOverlayContextByArea(const handles::OverlayAreaHandle& area) const {
    // The pointers are copied into a temporary list for its search, so the cost of each call grows
    // with the number of contexts.
    CProfilerOverlayContextList list;
    list.assign(overlayContexts_.begin(), overlayContexts_.end());
    return list.FindByArea(area);
}

// ---- Adding and finding. ----

void CProfilerFunctionIndex::AddFunction(CProfilerFunctionRecord* record) {
    if (record == nullptr)
        return;
    ++generation_;
    // A reference to the map's own place, so the assignment below stores the new range directly.
    // Looking up an unknown start already inserts a null entry, which is why the failure path has
    // to erase it.
    CProfilerAddressRange*& range = rangesByStart_[record->start];
    if (range == nullptr) {
        range = CProfilerAddressRange::Allocate(record, this);
        // Without room for a range the record stays out of the index rather than under a
        // start that leads nowhere.
        if (range == nullptr) {
            rangesByStart_.erase(record->start);
            return;
        }
        // Only a new range goes into the hash table; further records of the same start share the
        // range already there.
        rangeIndex_.Insert({record->start}, range);
    }
    range->AddRecord(record);
    ++recordsAdded_;
}

void CProfilerFunctionIndex::AddFunctionOnce(CProfilerFunctionRecord* record, std::uint32_t tag) {
    // Only the pair of start and tag counts as a duplicate: a second record at the same start with
    // another tag is still added. A rejected record remains in the pool, unindexed.
    if (record != nullptr && FindFunctionTagged(record->start, tag) == nullptr)
        AddFunction(record);
}

// Matches the exact start only. With a range starting at 0x1000, address 0x1004 gives null unless
// another range starts there; FindByAddress is the lookup for addresses inside a range.
CProfilerAddressRange* CProfilerFunctionIndex::FindRange(std::uint64_t address) const {
    CProfilerAddressRange* const* found = rangeIndex_.Find({address});
    return found == nullptr ? nullptr : *found;
}

CProfilerFunctionRecord* CProfilerFunctionIndex::FindFunction(std::uint64_t address) const {
    const CProfilerAddressRange* range = FindRange(address);
    return range != nullptr ? range->FindByStart(address) : nullptr;
}

CProfilerFunctionRecord* CProfilerFunctionIndex::FindFunctionTagged(std::uint64_t address,
                                                                    std::uint32_t tag) const {
    const CProfilerAddressRange* range = FindRange(address);
    return range != nullptr ? range->FindByStart(address, tag) : nullptr;
}

CProfilerAddressRange* CProfilerFunctionIndex::SetFunctionEnd(CProfilerFunctionRecord* record,
                                                              std::uint64_t end) {
    if (record == nullptr)
        return nullptr;
    // The range is found through the record's start, so that must still be the start it was added
    // under. Null means that no range has this start.
    CProfilerAddressRange* range = FindRange(record->start);
    if (range != nullptr)
        range->SetRecordEnd(record, end);
    return range;
}

// Links the subtree of the ranges strictly between positions lo and hi, with mid as its top; lo
// and hi themselves are already placed. A half with nothing strictly inside rounds down to its
// lower bound and gets a null link, which ends the recursion.
void CProfilerFunctionIndex::Link(std::size_t lo, std::size_t mid, std::size_t hi) {
    CProfilerAddressRange* node = sortedRanges_[mid];
    const std::size_t leftIndex = lo + (mid - lo) / 2;
    node->left = leftIndex > lo ? sortedRanges_[leftIndex] : nullptr;
    if (node->left != nullptr)
        Link(lo, leftIndex, mid);
    const std::size_t rightIndex = mid + (hi - mid) / 2;
    node->right = rightIndex > mid ? sortedRanges_[rightIndex] : nullptr;
    if (node->right != nullptr)
        Link(mid, rightIndex, hi);
}

// Takes a snapshot of the ranges in ascending start order and relinks all of them, so links left
// by an earlier build do not survive.
void CProfilerFunctionIndex::BuildSearchTree() {
    sortedRanges_.clear();
    for (const auto& range : rangesByStart_)
        sortedRanges_.push_back(range.second);
    const std::size_t n = sortedRanges_.size();
    if (n == 0)
        return;
    CProfilerAddressRange* root = sortedRanges_[0];
    root->left = root->right = nullptr;
    if (n == 1)
        return;
    // With two ranges the general case below would compute middle as 0, the root itself, and link
    // it into a cycle.
    if (n == 2) {
        root->right = sortedRanges_[1];
        root->right->left = root->right->right = nullptr;
        return;
    }
    // The lowest range is the root, the highest its right child, and all others hang to the left
    // of the highest, halved by position. With six ranges, last is 5 and middle 2; Link then puts
    // 1 to the left of 2, 3 to its right, and 4 to the right of 3.
    const std::size_t last = n - 1;
    const std::size_t middle = last / 2;
    CProfilerAddressRange* top = sortedRanges_[last];
    root->right = top;
    top->right = nullptr;
    top->left = sortedRanges_[middle];
    Link(0, middle, last);
}

// Both ends of a range are inclusive. The first range on the path that covers the address decides,
// even if it has no record containing it. With ranges 0x100-0x1FF and 0x300-0x3FF, address 0x250
// goes right from the first, then left from the second to null.
CProfilerFunctionRecord* CProfilerFunctionIndex::FindByAddress(std::uint64_t address) const {
    const CProfilerAddressRange* range = sortedRanges_.empty() ? nullptr : sortedRanges_[0];
    while (range != nullptr) {
        if (address > range->end)
            range = range->right;
        else if (address < range->start)
            range = range->left;
        else
            return range->FindContaining(address);
    }
    return nullptr;
}

void CProfilerFunctionIndex::CollectCallers(const CProfilerFunctionRecord* function,
                                            std::vector<CProfilerFunctionRecord*>& callers) const {
    // Emptied before the null check, so the caller never keeps results of an earlier call.
    callers.clear();
    if (function == nullptr)
        return;
    // Callers are not stored with the callee, so every record is searched for a call node with
    // this start. Functions that share a start are not told apart, and a function that calls
    // itself is listed too.
    ForEachRecord([&](CProfilerFunctionRecord& record) {
        if (record.callNodes.HasNodeFor(function->start))
            callers.push_back(&record);
    });
}

// ---- Whole-index operations. ----

template <class Visit>
void CProfilerFunctionIndex::ForEachRange(Visit visit) const {
    for (const auto& range : rangesByStart_)
        visit(*range.second);
}

template <class Visit>
void CProfilerFunctionIndex::ForEachRecord(Visit visit) const {
    // Visits run while the containers are being iterated, so a visit must not remove ranges or
    // records. Null record entries are skipped.
    ForEachRange([&visit](CProfilerAddressRange& range) {
        for (const auto& record : range.records)
            if (record.second != nullptr)
                visit(*record.second);
    });
}

template <class Value>
Value CProfilerFunctionIndex::SumOverRanges(Value (CProfilerAddressRange::*of)() const) const {
    // The sum has the type the member function returns, so the 32-bit CountActive adds up in 32
    // bits and the length methods in 64.
    Value sum = 0;
    ForEachRange([&sum, of](CProfilerAddressRange& range) { sum += (range.*of)(); });
    return sum;
}

std::uint32_t CProfilerFunctionIndex::CountActive() const {
    return SumOverRanges(&CProfilerAddressRange::CountActive);
}

std::uint64_t CProfilerFunctionIndex::ReportWidth(std::uint32_t spacing) const {
    std::uint64_t width = 0;
    ForEachRange(
        [&width, spacing](CProfilerAddressRange& range) { width += range.ReportWidth(spacing); });
    return width;
}

std::uint64_t CProfilerFunctionIndex::DescriptionLength() const {
    return SumOverRanges(&CProfilerAddressRange::DescriptionLength);
}

std::uint64_t CProfilerFunctionIndex::ShortNameLength() const {
    return SumOverRanges(&CProfilerAddressRange::ShortNameLength);
}

std::uint64_t CProfilerFunctionIndex::LocationLength() const {
    return SumOverRanges(&CProfilerAddressRange::LocationLength);
}

std::uint32_t CProfilerFunctionIndex::SmallestActiveSize() const {
    // All ones is the result when no range has an active size. A range reporting 0 is passed over:
    // sizes 0, 64 and 32 give 32.
    std::uint32_t smallest = 0xFFFFFFFFu;
    ForEachRange([&smallest](CProfilerAddressRange& range) {
        const std::uint32_t size = range.SmallestActiveSize();
        if (size != 0 && size < smallest)
            smallest = size;
    });
    return smallest;
}

std::uint32_t CProfilerFunctionIndex::CountSelected() const {
    std::uint32_t count = 0;
    ForEachRecord([&count](CProfilerFunctionRecord& record) {
        count += (record.flags & CProfilerFunctionRecord::kSelected) != 0 ? 1 : 0;
    });
    return count;
}

std::uint32_t CProfilerFunctionIndex::SetAllSelected(bool on) {
    std::uint32_t count = 0;
    ForEachRecord([&count, on](CProfilerFunctionRecord& record) {
        record.flags =
            static_cast<std::uint8_t>(on ? record.flags | CProfilerFunctionRecord::kSelected
                                         : record.flags & ~CProfilerFunctionRecord::kSelected);
        ++count;
    });
    // Selecting returns the number of all records, including those selected before; deselecting
    // returns 0, the number left selected.
    return on ? count : 0;
}

std::uint32_t CProfilerFunctionIndex::ToggleAllSelected() {
    ForEachRecord([](CProfilerFunctionRecord& record) {
        record.flags ^= CProfilerFunctionRecord::kSelected;
    });
    // Counted in a second walk, after the flips: of 10 records with 3 selected, 7 are selected
    // afterwards.
    return CountSelected();
}

void CProfilerFunctionIndex::SetAllHidden() {
    ForEachRange([](CProfilerAddressRange& range) { range.SetHiddenFlag(true); });
}

void CProfilerFunctionIndex::ResetAllRecords() {
    ForEachRange([](CProfilerAddressRange& range) { range.ResetRecords(); });
}

void CProfilerFunctionIndex::ResolveAllRegions(RegionResolver& resolver, std::uint32_t argument) {
    ForEachRange([&resolver, argument](CProfilerAddressRange& range) {
        range.ResolveRegions(resolver, argument);
    });
}

void CProfilerFunctionIndex::ClearAllQualifiers() {
    ForEachRange([](CProfilerAddressRange& range) { range.ClearQualifiers(); });
}

void CProfilerFunctionIndex::ClassifyAllSimple() {
    ForEachRange([](CProfilerAddressRange& range) { range.ClassifySimple(); });
}

void CProfilerFunctionIndex::ClearAllCallData() {
    ForEachRange([](CProfilerAddressRange& range) { range.ClearCallData(); });
}

void CProfilerFunctionIndex::ClassifyAllPlacements(std::uint32_t capacity, bool fits) {
    // The minimum over the whole index has to be known before the first range is classified, hence
    // a walk of its own.
    const std::uint32_t smallest = SmallestActiveSize();
    ForEachRange(
        [=](CProfilerAddressRange& range) { range.ClassifyPlacement(smallest, capacity, fits); });
}

void CProfilerFunctionIndex::MergeCallNodes() {
    ForEachRecord([](CProfilerFunctionRecord& record) { record.callNodes.Consolidate(); });
}

CProfilerFunctionGroup* CProfilerFunctionIndex::FindGroup(std::int32_t groupId) const {
    // The id -1 marks a record without a group.
    if (groupId == -1)
        return nullptr;
    // A record of the id that has not joined yet (one added after the groups were built, or one
    // whose id changed and that is still in its old group) does not hide the group of the id.
    CProfilerFunctionGroup* group = nullptr;
    // The walk cannot stop early, so the test for null keeps the first match.
    ForEachRecord([&](CProfilerFunctionRecord& record) {
        if (group == nullptr && record.groupId == groupId && record.group != nullptr &&
            record.group->groupId == groupId)
            group = record.group;
    });
    return group;
}

// Returns the largest id among the groups this call creates, or 0 when it creates none. Records
// with ids 5, -1, 5 and 2 give two groups and the result 5.
std::int32_t CProfilerFunctionIndex::BuildGroups() {
    std::int32_t largest = 0;
    ForEachRecord([&](CProfilerFunctionRecord& record) {
        if (record.groupId == -1)
            return;
        // Groups are found only through records that have already joined them, so each record must
        // join before the next is looked at. Every lookup walks the whole index, which makes the
        // cost quadratic in the number of records.
        CProfilerFunctionGroup* group = FindGroup(record.groupId);
        if (group == nullptr) {
            // The group belongs to its members: the last to leave it frees it.
            group = new CProfilerFunctionGroup;
            group->Init(record.groupId);
            if (record.groupId > largest)
                largest = record.groupId;
        }
        group->Add(&record);
    });
    return largest;
}

void CProfilerFunctionIndex::RemovePinnedRanges() {
    // One pinned record takes out its whole range, along with the unpinned records in it. Their
    // memory stays in the pools until Clear. Erasing yields the next position, so the loop
    // advances only when it keeps a range.
    for (auto range = rangesByStart_.begin(); range != rangesByStart_.end();)
        range = range->second->HasPinnedRecord() ? rangesByStart_.erase(range) : std::next(range);
    // The hash table cannot erase single keys, so it is emptied and filled again from the ranges
    // that remain.
    rangeIndex_.Clear();
    for (const auto& range : rangesByStart_)
        rangeIndex_.Insert({range.first}, range.second);
    ++generation_;
}
