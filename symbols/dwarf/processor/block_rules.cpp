// The symbol processor's operations for lexical blocks and inlined subroutines, and the
// registration of the address ranges of both: every range becomes a function address record, the
// first for the entry itself, each further one for a copy of the entry among the made instances.

#include <cstdint>
#include <utility>
#include <vector>

#include "symbols/dwarf/processor/entry_fields.h"
#include "symbols/dwarf/processor/symbol_processor.h"

namespace symbols {

void CDWARFSymbolProcessor::scopeInFunctionOrBlock(CDWARFEntry& e) {
    const CDWARFEntry* parent = parentOf(e);
    entry_fields::SetEntryScope(e, parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_func
                                       ? CDWARFEntry::sk_func
                                       : CDWARFEntry::sk_block);
}

bool CDWARFSymbolProcessor::RegisterRanges(CDWARFEntry& entry, const AddressRangeSet& ranges,
                                           std::uint32_t origin) {
    // An empty range covers no code: it neither makes a copy nor widens the entry's extent.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covering;
    for (const auto& r : ranges)
        if (r.first < r.second || (r.second == 0 && r.first != 0))
            covering.push_back(r);
    if (covering.empty())
        return false;
    CDWARFBaseTypes::temp_s& state = temp();
    const auto record = [&state, origin](std::uint32_t number, std::uint64_t start,
                                         std::uint64_t end) {
        CDWARFBaseTypes::FuncBlockRange range;
        range.entry = number;
        range.low = start;
        range.high = end;
        range.specification = origin;
        state.funcs_blocks.push_back(range);
    };
    auto range = covering.begin();
    record(entry.index, range->first, range->second);
    if (++range == covering.end())
        return true;
    // Every copy of one registration goes to the run found under the counter's value at its
    // start.
    CDWARFMadeEntries::Run& copies = state.synthetic[3][state.next_instance_offset];
    for (; range != covering.end(); ++range) {
        CDWARFEntry copy = entry;
        copy.offset = state.next_instance_offset++;
        copy.index = kNoEntry;
        copy.first_child = kNoEntry;
        copy.last_child = kNoEntry;
        copy.target = entry.index;
        copies.push_back(copy);
        record(copy.offset, range->first, range->second);
    }
    return true;
}

std::uint32_t CDWARFSymbolProcessor::ProcessLexicalBlock(CLexicalBlock& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_lexblk;
    context_->RecordScopeEntry(e.offset, CHiSymbolTable::sc_block);
    e.complete = true;
    e.value_kind = CDWARFEntry::vk_nv;
    scopeInFunctionOrBlock(e);
    e.value = ~std::uint64_t(0);
    e.value2 = 0;
    if (RegisterRanges(e, info.address_ranges, 0))
        return e.index;
    if (info.low_pc != CSymbolType::kNoAddress) {
        CDWARFBaseTypes::FuncBlockRange range;
        range.entry = e.index;
        range.low = info.low_pc;
        range.high = info.high_pc;
        range.specification = 0;
        temp().funcs_blocks.push_back(range);
    }
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::ProcessInlinedFunction(CInlinedFunction& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_func;
    context_->RecordScopeEntry(e.offset, CHiSymbolTable::sc_func);
    scopeInFunctionOrBlock(e);
    e.value_kind = CDWARFEntry::vk_nv;
    e.value = ~std::uint64_t(0);
    e.value2 = 0;
    e.name = entryName(e, info.name, true);
    e.inlined = true;
    if (info.origin != 0) {
        e.pending = CDWARFEntry::pk_spec;
        ReferenceSpecification(e, referenceTo(e, info.origin));
    }
    if (info.external)
        entry_fields::SetEntryScope(e, CDWARFEntry::sk_global);
    if (!RegisterRanges(e, info.address_ranges, info.origin)) {
        CDWARFBaseTypes::FuncBlockRange range;
        range.entry = e.index;
        range.low = info.low_pc;
        range.high = info.low_pc == CSymbolType::kNoAddress ? 0 : info.high_pc;
        range.specification = info.origin;
        temp().funcs_blocks.push_back(range);
    }
    if (info.linkage_name != nullptr && *info.linkage_name != '\0')
        context_->InternLinkageName(e, info.linkage_name);
    return e.index;
}

} // namespace symbols
