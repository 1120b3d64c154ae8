/*
 * Pools texts so that equal ones share one pointer, and keeps for each recorded name an ascending
 * list of numbers. `Add` appends a value larger than the list's last one and parks other new
 * values in a waiting list, which `Find`, `RemoveAll`, `Dump` and the conversion merge in before
 * they read. The names are pointers into the pool, so the index must not be used with its old
 * names after the pool is reset. Erasing a name or clearing the index counts the generation up,
 * which makes the slots remembered by `Add` stale.
 */
#include "symbols/dwarf/dwarf_name_index.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iterator>

#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_entry_list.h"

namespace symbols {

const char* CDWARFStringPool::Intern(const char* text) {
    if (text == nullptr)
        return nullptr;
    const auto found = texts_.find(text);
    if (found != texts_.end())
        return *found;
    // The terminator is stored too (length + 1), since lookups read the copy as a C string.
    const char* copy = chunks_.Store(text, std::strlen(text) + 1);
    texts_.insert(copy);
    return copy;
}

// The lookup matches any equal text, so the pointer comparison after it is what tells the pooled
// copy from a caller's own buffer with the same words.
bool CDWARFStringPool::IsPooled(const char* text) const {
    const auto found = text == nullptr ? texts_.end() : texts_.find(text);
    return found != texts_.end() && *found == text;
}

void CDWARFStringPool::Reset() {
    // The table's keys point into the chunks, so they go before the storage does.
    texts_.clear();
    chunks_.Release();
}

NameIndex::NameIndex(CDWARFEntryList& store, CDWARFStringPool& pool)
    : store_(&store), pool_(&pool), names_(kInitialBuckets), numbers_(kInitialBuckets) {}

const char* NameIndex::Add(const char* name, std::uint32_t value, bool record) {
    if (name == nullptr || *name == 0)
        return EmptyText();
    // Most names come from the debug sections' string tables, where a text named by many entries
    // is one pointer: the slot of the text's address remembers its kept copy and list, and is
    // used only when the text still reads the same and nothing was erased since.
    if (recent_.empty())
        recent_.resize(kRecentSlots);
    // Addresses 0x1000 and 0x9000 both give slot 512 (0x200 and 0x1200 modulo 4096); the later one
    // simply takes the slot over, at the cost of a new lookup.
    Recent& slot = recent_[(reinterpret_cast<std::uintptr_t>(name) >> 3) % kRecentSlots];
    // The generation is compared before `strcmp` reads the kept copy, which may be gone after an
    // erasure. The text is compared because a caller can reuse one buffer for different names.
    const bool remembered =
        slot.text == name && slot.generation == generation_ && std::strcmp(name, slot.kept) == 0;
    if (!remembered) {
        const auto known = names_.find(name);
        slot.kept = known != names_.end() ? *known : *names_.insert(pool_->Intern(name)).first;
        slot.text = name;
        slot.numbers = nullptr;
        slot.generation = generation_;
    }
    const char* kept = slot.kept;
    if (!record)
        return kept;
    if (slot.numbers == nullptr)
        slot.numbers = &numbers_[kept];
    Numbers& numbers = *slot.numbers;
    // With a list of 10 and 20, adding 30 appends, adding 20 changes nothing and adding 15 goes to
    // the waiting list.
    if (numbers.empty() || numbers.items.back() < value) {
        numbers.items.push_back(value);
        return kept;
    }
    if (numbers.Find(value) != numbers.end())
        return kept;
    Numbers& waiting = waiting_[kept];
    waiting.Insert(value);
    // The waiting list stays about as short as merging it costs per number it holds.
    std::size_t most = 64;
    // The limit is the first doubling of 64 whose square reaches twice the list's length. Up to
    // 2048 numbers it is 64; for 10000 it is 256, as 128 * 128 = 16384 is below 20000, so the
    // 257th waiting number sets off the merge.
    while (most * most < 2 * numbers.size())
        most *= 2;
    if (waiting.size() > most)
        MergeWaiting(kept, numbers);
    return kept;
}

// Looks in the main list first and then among the waiting numbers; a value in neither changes
// nothing.
void NameIndex::Remove(const char* name, std::uint32_t value) {
    if (name == nullptr)
        return;
    const auto found = numbers_.find(name);
    if (found == numbers_.end())
        return;
    Numbers& numbers = found->second;
    const auto at = numbers.Find(value);
    const auto waiting = waiting_.find(found->first);
    if (at != numbers.end()) {
        numbers.erase(at);
    } else if (waiting != waiting_.end()) {
        const auto there = waiting->second.Find(value);
        if (there == waiting->second.end())
            return;
        waiting->second.erase(there);
        if (waiting->second.empty())
            waiting_.erase(waiting);
    } else {
        return;
    }
    if (numbers.empty()) {
        // Numbers still waiting make the list again; with none the name goes.
        const auto left = waiting_.find(found->first);
        if (left != waiting_.end()) {
            // With 20 in the list and 15 waiting, removing 20 leaves the name with the list 15.
            MergeWaiting(found->first, numbers);
            return;
        }
        // The pointer is saved first because erasing the element ends `found`, and the name set
        // still needs the key.
        const char* kept = found->first;
        numbers_.erase(found);
        names_.erase(kept);
        ++generation_;
    }
}

// `kept` must be the kept pointer itself, as the waiting table hashes addresses and not texts. The
// result is swapped into the same list object, so pointers to it in the remembered slots stay
// good.
void NameIndex::MergeWaiting(const char* kept, Numbers& numbers) const {
    const auto waiting = waiting_.find(kept);
    if (waiting == waiting_.end())
        return;
    std::vector<std::uint32_t> merged;
    merged.reserve(numbers.size() + waiting->second.size());
    std::merge(numbers.begin(), numbers.end(), waiting->second.begin(), waiting->second.end(),
               std::back_inserter(merged));
    numbers.items.swap(merged);
    waiting_.erase(waiting);
}

void NameIndex::MergeAllWaiting() const {
    // Each merge erases the element it handled, so the loop starts from the beginning again
    // instead of advancing an iterator.
    while (!waiting_.empty()) {
        const char* kept = waiting_.begin()->first;
        MergeWaiting(kept, numbers_.find(kept)->second);
    }
}

void NameIndex::Clear() {
    ++generation_;
    waiting_.clear();
    // New tables are assigned rather than the old ones cleared, so the bucket arrays go back to
    // their starting size as well.
    numbers_ = decltype(numbers_)(kInitialBuckets);
    names_ = decltype(names_)(kInitialBuckets);
    converted_ = -1;
}

// Merging writes to mutable tables although the method is const, and nothing here locks: callers
// on several threads must take turns.
const NameIndex::Numbers& NameIndex::Find(const char* name) const {
    static const Numbers none;
    if (name == nullptr || *name == 0)
        return none;
    const auto found = numbers_.find(name);
    if (found == numbers_.end())
        return none;
    MergeWaiting(found->first, found->second);
    return found->second;
}

// Walks both ascending sequences once. From 5, 8, 12 the values 3, 8, 20 remove just the 8. A name
// whose list becomes empty stays in the index, unlike in `Remove`, so the remembered slots need no
// new generation.
void NameIndex::RemoveAll(const char* name, const std::vector<std::uint32_t>& ascending) {
    if (name == nullptr)
        return;
    const auto found = numbers_.find(name);
    if (found == numbers_.end())
        return;
    MergeWaiting(found->first, found->second);
    Numbers kept;
    auto drop = ascending.begin();
    for (std::uint32_t n : found->second) {
        while (drop != ascending.end() && *drop < n)
            ++drop;
        if (drop == ascending.end() || *drop != n)
            kept.items.push_back(n);
    }
    found->second = std::move(kept);
}

// Gives names in table order, which is why `Dump` sorts them. Names added without `record` have no
// list and are left out.
std::vector<const char*> NameIndex::AllNames() const {
    std::vector<const char*> out;
    out.reserve(numbers_.size());
    for (const auto& n : numbers_)
        out.push_back(n.first);
    return out;
}

void NameIndex::ConvertOffsets(COffsetToIndex& converter) {
    if (converted_ != -1)
        return;
    if (numbers_.empty()) {
        // Zero also counts as converted, so a later call returns at once.
        converted_ = 0;
        return;
    }
    // Waiting offsets must be in the main lists by now, since the loop below converts only those.
    MergeAllWaiting();
    std::int64_t step = 1;
    converter.Start(kConversionPhase, static_cast<std::int64_t>(numbers_.size()), &step);
    for (auto& n : numbers_) {
        // Numbers are replaced in place and not sorted again, so the converter has to keep their
        // order: merging and `RemoveAll` rely on ascending lists.
        for (std::uint32_t& number : n.second.items)
            converter.Map(&number);
        converter.Advance();
    }
    converted_ = static_cast<int>(numbers_.size());
}

namespace {

// The entry of a number, or the text that says the number names none.
void WriteNamedEntry(std::ostream& out, const CDWARFEntry* entry, const EntryTextMap* linkage) {
    if (entry != nullptr)
        WriteEntryLine(*entry, out, elp_all, linkage);
    else
        out << "<no entry>";
}

// A decimal column of five, whatever the entry lines left in the stream.
std::ostream& NameDumpColumn(std::ostream& out, std::size_t number) {
    return out << std::dec << std::setfill(' ') << std::right << std::setw(5) << number;
}

} // namespace

void NameIndex::Dump(std::ostream& out, const char* name) const {
    MergeAllWaiting();
    const CDWARFEntryList& store = *store_;
    if (name != nullptr) {
        out << '"' << name << "\"\n";
        const Numbers& numbers = Find(name);
        if (!numbers.empty()) {
            out << '"' << name << "\"\n";
            for (std::uint32_t number : numbers) {
                const CDWARFEntry* entry = store.At(number);
                WriteNamedEntry(out, entry, linkage_names_);
                out << ' ';
                WriteNamedEntry(out, entry != nullptr ? store.At(entry->parent) : nullptr,
                                linkage_names_);
                out << '\n';
            }
            out << '\n';
        }
        out << '\n';
        return;
    }
    out << '\n'
        << (converted_ == -1 ? "Symbol Names and Offsets"
                             : "Symbol Names and Indices(hex)(Offsets)")
        << '\n';
    std::vector<const char*> names = AllNames();
    std::sort(names.begin(), names.end(),
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    constexpr std::size_t offsets_per_line = 12;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Numbers& numbers = numbers_.find(names[i])->second;
        NameDumpColumn(out, i) << ':';
        NameDumpColumn(out, numbers.size()) << ' ' << names[i] << '\n';
        std::size_t position = 0;
        for (std::uint32_t number : numbers) {
            if (converted_ != -1) {
                NameDumpColumn(out, position) << ':';
                WriteNamedEntry(out, store.At(number), linkage_names_);
                out << '\n';
            } else {
                // Thirty offsets make rows starting at 0, 12 and 24; the last row, with six, is
                // ended after the loop, while a full row ends itself.
                if (position % offsets_per_line == 0)
                    NameDumpColumn(out, position) << ':';
                out << std::hex << std::setfill('0') << std::setw(8) << number << ' ';
                if (position % offsets_per_line == offsets_per_line - 1)
                    out << '\n';
            }
            ++position;
        }
        if (converted_ == -1 && position % offsets_per_line != 0)
            out << '\n';
        out << '\n';
    }
    out << '\n';
}

} // namespace symbols
