// The overlay side of the scope preparation (line stage 47421): one pseudo entry per overlay
// area of the object file, the scopes of each overlaid unit in its overlay unit state, and each
// overlay's marks map with its scopes and its area's pseudo entries.

#include <algorithm>
#include <iterator>

#include "objfile/handles.h"
#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

namespace symbols {

void CDWARF::MakeOverlayAreaEntries() {
    const Guard guard(mutex_);
    overlay_area_entries_.clear();
    if (objfile_ == nullptr)
        return;
    std::vector<handles::OverlayAreaHandle> areas;
    objfile_->OverlayAreas(areas);
    for (const handles::OverlayAreaHandle& area : areas) {
        CDWARFEntry e;
        e.offset = kNoEntry;
        e.index = kNoEntry;
        e.parent = kNoEntry;
        e.next_sibling = kNoEntry;
        e.first_child = kNoEntry;
        e.last_child = kNoEntry;
        e.value = objfile_->StartAddr(area).value;
        e.value2 = objfile_->EndAddr(area).value;
        e.target = static_cast<std::uint32_t>(handles::HandleId(area));
        e.SetFlagBytes(
            {static_cast<std::uint8_t>(e.value == ~std::uint64_t(0) ? 0x3f : 0xbf), 0x3e, 0x1e, 0});
        e.name = "";
        e.type_kind = CDWARFEntry::tk_invalid;
        e.symbol_kind = CDWARFEntry::ek_invalid;
        e.SetQualifierByte(0);
        e.SetScopeByte(0);
        overlay_area_entries_.push_back(e);
    }
}

void CDWARF::OverlayUnitState(std::uint32_t unit_offset, CDWARFEntry& scope,
                              const LinePayload& payload) {
    const Guard guard(mutex_);
    if (!(scope.value < scope.value2))
        return;
    processing_tables_->line_state.Group(unit_offset).AddScope(scope, payload);
}

void CDWARF::MarkOverlaidScope(std::uint32_t unit_offset, CDWARFEntry& scope) {
    const Guard guard(mutex_);
    LineProcessingState& state = processing_tables_->line_state;
    ScopeMarkMap& marks = state.OverlayScopes(offset_steps_.OverlayOf(unit_offset));
    if (scope.value < scope.value2)
        marks.emplace(&scope, 0);
    // The overlay's area covers what its scopes leave open.
    const std::uint64_t area = offset_steps_.AreaOf(unit_offset);
    for (CDWARFEntry& x : overlay_area_entries_)
        if (x.target == area)
            marks[&x] = 1;
}

ScopeEntrySet::const_iterator NextParentlessFunctionRecord(const ScopeEntrySet& scopes,
                                                           ScopeEntrySet::const_iterator after) {
    if (after == scopes.end())
        return after;
    return std::find_if(std::next(after), scopes.end(), [](const ScopeEntry* s) {
        return s->entry != nullptr && s->entry->parent == kNoEntry &&
               s->entry->symbol_kind == CDWARFEntry::ek_func;
    });
}

} // namespace symbols
