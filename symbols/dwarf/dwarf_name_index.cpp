#include "symbols/dwarf/dwarf_name_index.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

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
    const char* copy = chunks_.Store(text, std::strlen(text) + 1);
    texts_.insert(copy);
    return copy;
}

bool CDWARFStringPool::IsPooled(const char* text) const {
    const auto found = text == nullptr ? texts_.end() : texts_.find(text);
    return found != texts_.end() && *found == text;
}

void CDWARFStringPool::Reset() {
    texts_.clear();
    chunks_.Release();
}

NameIndex::NameIndex(CDWARFEntryList& store, CDWARFStringPool& pool)
    : store_(&store), pool_(&pool), names_(kInitialBuckets), numbers_(kInitialBuckets) {}

const char* NameIndex::Add(const char* name, std::uint32_t value, bool record) {
    if (name == nullptr || *name == 0)
        return EmptyText();
    const auto known = names_.find(name);
    const char* kept = known != names_.end() ? *known : *names_.insert(pool_->Intern(name)).first;
    if (!record)
        return kept;
    Numbers& numbers = numbers_[kept];
    numbers.Insert(value);
    return kept;
}

void NameIndex::Remove(const char* name, std::uint32_t value) {
    if (name == nullptr)
        return;
    const auto found = numbers_.find(name);
    if (found == numbers_.end())
        return;
    const auto at = found->second.Find(value);
    if (at == found->second.end())
        return;
    found->second.erase(at);
    if (found->second.empty()) {
        const char* kept = found->first;
        numbers_.erase(found);
        names_.erase(kept);
    }
}

void NameIndex::Clear() {
    numbers_ = decltype(numbers_)(kInitialBuckets);
    names_ = decltype(names_)(kInitialBuckets);
    converted_ = -1;
}

const NameIndex::Numbers& NameIndex::Find(const char* name) const {
    static const Numbers none;
    if (name == nullptr || *name == 0)
        return none;
    const auto found = numbers_.find(name);
    return found == numbers_.end() ? none : found->second;
}

void NameIndex::RemoveAll(const char* name, const std::vector<std::uint32_t>& ascending) {
    if (name == nullptr)
        return;
    const auto found = numbers_.find(name);
    if (found == numbers_.end())
        return;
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
        converted_ = 0;
        return;
    }
    std::int64_t step = 1;
    converter.Start(kConversionPhase, static_cast<std::int64_t>(numbers_.size()), &step);
    for (auto& n : numbers_) {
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
