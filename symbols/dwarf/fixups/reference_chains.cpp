// The chains of the reference list: an entry that refers to its specification (or abstract
// origin), which may itself refer to another, resolved into the definition at the chain's start
// and the declaration at its end; and the label-map edits of the fix-ups that join them.

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

#include <set>

namespace symbols {

void CDWARF::ResolveReferenceChain(RefsToSpecs& list, std::size_t& position,
                                   CDWARFEntry*& definition, CDWARFEntry*& declaration,
                                   std::uint32_t& space) {
    const Guard guard(mutex_);
    definition = nullptr;
    declaration = nullptr;
    space = 0;
    if (position == 0 || list.empty())
        return;
    if (position > list.size())
        position = list.size();
    // Back to the record that starts the next chain: records that continue another's chain are
    // passed over, down to the list's first record.
    --position;
    while (position != 0 && list[position].is_sub_chain)
        --position;
    // The chain's records by position. Outside data may close a cycle of references, or refer
    // an entry to itself: a record already on the chain ends it.
    std::vector<std::size_t> chain{position};
    std::set<std::size_t> on_chain{position};
    while (chain.size() <= list.size()) {
        const std::uint32_t target = list[chain.back()].target;
        const auto next = list.lower_bound(target);
        if (next == list.end() || next->ix != target)
            break;
        const auto at = static_cast<std::size_t>(next - list.begin());
        if (!on_chain.insert(at).second)
            break;
        chain.push_back(at);
    }
    const RefToSpec& first = list[chain.front()];
    definition = entries_.At(first.ix);
    space = first.address_space;
    declaration = entries_.At(list[chain.back()].target);
    if (definition != nullptr && declaration != nullptr &&
        (definition->name == nullptr || *definition->name == '\0') &&
        declaration->name != nullptr && *declaration->name != '\0')
        SetEntryName(*definition, declaration->name);
    for (std::size_t i = 1; i < chain.size(); ++i)
        removed_duplicates_.Insert(list[chain[i]].ix);
}

void CDWARF::InsertLabel(CDWARFEntry& entry, int space, std::uint64_t address, bool set) {
    const Guard guard(mutex_);
    if (entry.name == nullptr || *entry.name == '\0' || address == ~std::uint64_t(0) || space == -1)
        return;
    processing_tables_->addresses[space][address].Insert(entry.index);
    if (set) {
        entry.value = address;
        entry.value_kind = CDWARFEntry::vk_av;
    }
}

void CDWARF::RemoveLabel(const CDWARFEntry& entry) {
    const Guard guard(mutex_);
    SymbolAddressMap& labels = processing_tables_->addresses;
    const auto in_space = labels.find(entry.address_space);
    if (in_space == labels.end())
        return;
    const auto at_address = in_space->second.find(entry.value);
    if (at_address == in_space->second.end())
        return;
    EntryNumbers& numbers = at_address->second;
    const auto found = numbers.Find(entry.index);
    if (found != numbers.end())
        numbers.erase(found);
    if (numbers.empty())
        in_space->second.erase(at_address);
    if (in_space->second.empty())
        labels.erase(in_space);
}

} // namespace symbols
