// The version 2 to 5 reader's passes of the build, run over its own tables through the services
// of the function passes, the scope look-up, the source passes and the entry locations.

#include <memory>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/obj_file_messages.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/functions/function_analysis.h"
#include "symbols/dwarf/functions/function_pass_services.h"
#include "symbols/dwarf/locations/entry_location_services.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/sources/unit_source_services.h"

namespace symbols {

namespace {

constexpr std::uint64_t kPassesNoOverlay = 0x80000000u;
constexpr int kUnitScopeCode = 2;

} // namespace

// The pass tables are emptied together with the new workspace, so unit offsets and records noted
// by an earlier build cannot mix with those of this one.
std::unique_ptr<CDWARFBaseTypes::temp_s> CDWARF2::NewTempState() {
    auto state = std::make_unique<temp_s>();
    PrepareTempState(*state, DIEReader().SectionSize());
    passes_ = PassTables();
    return state;
}

// Decides whether a unit's code really lies in the overlay recorded for its offset, by testing the
// unit's address against that overlay and then against the code outside overlays. An address found
// in neither place changes nothing. The scope code is recorded before the workspace is checked, so
// that happens even when no build is under way.
void CDWARF2::NoteUnitOverlay(CDWARFEntry& unit) {
    const Guard guard(Mutex());
    CDWARF2FunctionPassServices services(*this);
    services.RecordScopeCode(unit.offset, kUnitScopeCode);
    temp_s* state = TempState();
    if (state == nullptr)
        return;
    // Set before the early return below, so the workspace follows the current unit even when there
    // is no overlay question to settle.
    state->current_unit = unit.index;
    if (unit.value_kind == CDWARFEntry::vk_nv || state->current_overlay_area == kPassesNoOverlay)
        return;
    // With 0 or all ones there is no address to test against a section, so the unit is kept as
    // overlaid on the strength of its recorded placement.
    if (unit.value == 0 || unit.value == ~std::uint64_t(0)) {
        passes_.overlaid_units.insert(unit.offset);
        return;
    }
    if (services.AddressInSection(unit.value, OffsetSteps().OverlayOf(unit.offset), false)) {
        passes_.overlaid_units.insert(unit.offset);
    } else if (services.AddressInSection(unit.value, kPassesNoOverlay, false)) {
        // The unit's code is not overlaid after all.
        OverlayPlacement placement;
        placement.area = kPassesNoOverlay;
        placement.overlay = kPassesNoOverlay;
        placement.language = state->language_class;
        // The placement stored for the offset and the workspace's current one are changed
        // together; if only one were, look-ups by offset and code using the current overlay would
        // disagree about this unit.
        OffsetSteps().Set(unit.offset, placement);
        state->current_overlay_area = kPassesNoOverlay;
        state->current_overlay = kPassesNoOverlay;
    }
}

void CDWARF2::ReadLineTables() {
    RunSourcePass(&CUnitSourcePasses::ReadLineTables);
}

void CDWARF2::AnalyseMacros() {
    RunSourcePass(&CUnitSourcePasses::AnalyseMacros);
}

void CDWARF2::MapUnitLines() {
    const Guard guard(Mutex());
    // The source maps are built at the end of the load, once the workspace is gone: this pass
    // reads none of it.
    if (TempState() == nullptr && !LoadFinished())
        return;
    CDWARF2UnitSourceServices services(*this);
    CUnitSourcePasses(services).MapUnitLines();
}

// Unlike the source passes, the function passes need the common state as well as the workspace,
// and do nothing when either is missing.
void CDWARF2::AnalyseFunctionAddresses() {
    const Guard guard(Mutex());
    if (TempState() == nullptr || CommonState() == nullptr)
        return;
    CDWARF2FunctionPassServices services(*this);
    CFunctionAddressAnalysis(services).AnalyseFunctionAddresses();
}

void CDWARF2::AnalyseFunctions() {
    RunFunctionPass(&CFunctionAnalysis::AnalyseFunctions);
}

void CDWARF2::AnalyseFunctionsNoisePhase1() {
    RunFunctionPass(&CFunctionAnalysis::AnalyseFunctionsNoisePhase1);
}

void CDWARF2::AnalyseFunctionsNoisePhase2() {
    RunFunctionPass(&CFunctionAnalysis::AnalyseFunctionsNoisePhase2);
}

// The template parameter admits passes with different return types; the result itself is
// discarded. The services and the pass object are locals, so whatever a pass must leave for the
// next one has to be stored in the reader's tables.
template <class Result>
void CDWARF2::RunSourcePass(Result (CUnitSourcePasses::*pass)()) {
    const Guard guard(Mutex());
    if (TempState() == nullptr)
        return;
    CDWARF2UnitSourceServices services(*this);
    CUnitSourcePasses passes(services);
    (passes.*pass)();
}

void CDWARF2::RunFunctionPass(void (CFunctionAnalysis::*pass)()) {
    const Guard guard(Mutex());
    if (TempState() == nullptr || CommonState() == nullptr)
        return;
    CDWARF2FunctionPassServices services(*this);
    CFunctionAnalysis analysis(services);
    (analysis.*pass)();
}

// Needs both states: the list of bad scopes lives in the workspace, while the scopes it is applied
// to live in the common state.
void CDWARF2::RemoveScopes() {
    const Guard guard(Mutex());
    if (TempState() == nullptr || CommonState() == nullptr)
        return;
    CScopeLookup::RemoveScopes(Entries(), TempState()->bad_scopes, CommonState()->scopes);
}

// Works in two steps: the scope look-up first gathers the scopes into a local list, reporting
// progress as it goes, and the loop then sends each one either to its unit's overlay state or to
// the global group. Only the common state is required, not the workspace.
void CDWARF2::CollectAddressScopes() {
    const Guard guard(Mutex());
    if (CommonState() == nullptr)
        return;
    std::vector<ScopeEntry> collected;
    CScopeLookup::CollectAddressScopes(Entries(), OffsetSteps(), CommonState()->scopes.items,
                                       collected, [this] { AdvanceProgress(); });
    // Scopes with code go into the sets the line stages flatten: those of code outside overlays
    // into the global group and the final map's set, the others into their unit's overlay unit
    // state and their overlay's set, with the overlay area's pseudo entries.
    MakeOverlayAreaEntries();
    LineProcessingState& state = ProcessingTables().line_state;
    for (const ScopeEntry& scope : collected) {
        CDWARFEntry& e = *scope.entry;
        if (e.value_kind != CDWARFEntry::vk_av)
            continue;
        // The overlay is looked up by the offset of the scope's owner, not by that of the scope
        // itself; a scope without an owner stands for itself.
        CDWARFEntry* owner = Entries().ScopeOwner(e);
        if (owner == nullptr)
            owner = &e;
        if (OffsetSteps().OverlayOf(owner->offset) != kPassesNoOverlay) {
            const CDWARFEntry* unit = Entries().Find(owner, CDWARFEntry::ek_src_file);
            // An owner with no source-file entry above it is filed under its own offset, so its
            // overlay state still has a key.
            const std::uint32_t unit_offset = unit == nullptr ? owner->offset : unit->offset;
            OverlayUnitState(unit_offset, e, scope.payload);
            MarkOverlaidScope(unit_offset, e);
            continue;
        }
        // Drops empty and inverted ranges: a scope with value 0x400 and value2 0x400 is skipped,
        // one with value2 0x401 is kept. Overlaid scopes have already been dealt with above and do
        // not go through this test.
        if (!(e.value < e.value2))
            continue;
        // The end hint makes insertion cheap while scopes arrive in ascending order; a scope out
        // of order is still placed correctly, only more slowly.
        state.global_group.AddScope(e, scope.payload);
        // In ascending order mostly, as the group's scopes.
        state.scope_entries.emplace_hint(state.scope_entries.end(), &e, 0);
    }
}

bool CDWARF2::RunLineStage(int progress_id) {
    return RunScopeCollectionStage(progress_id);
}

// Reports success even when MapUnitLines returned early because there was neither a workspace nor
// a finished load.
bool CDWARF2::ScopeSourceAddressesImpl() {
    MapUnitLines();
    return true;
}

// Source scoping is measured by the line table's address entries, so progress advances in the
// steps that LineTableCount sets.
std::int64_t CDWARF2::SourceScopingEstimate(std::int64_t& step) {
    return LineTableCount(step);
}

ObjFileExprPtr CDWARF2::EntryLocation(const CDWARFEntry& entry, bool* needs_list,
                                      std::uint64_t address, bool list_flag,
                                      std::uint8_t /*extra*/) {
    // The caller's entry serves only as a key: the stored entry at its index is used, and only if
    // the offsets agree. An index that now belongs to another entry therefore gives null, not that
    // entry's location.
    const Guard guard(Mutex());
    CDWARFEntry* e = Entries().At(entry.index);
    if (e == nullptr || e->offset != entry.offset)
        return nullptr;
    CDWARF2EntryLocationServices services(*this);
    bool incomplete = false;
    ObjFileExprPtr location =
        CEntryLocations(services).EntryLocation(e, incomplete, address, list_flag);
    // Written only once the entry has been found; on the null return above, the caller's flag
    // keeps the value it had.
    if (needs_list != nullptr)
        *needs_list = incomplete;
    return location;
}

ObjFileExprPtr CDWARF2::ElementCountExpression(const TypeH& type, std::uint64_t address) {
    const Guard guard(Mutex());
    CDWARF2EntryLocationServices services(*this);
    // Needed by the call but not passed on, so the caller has just the returned expression to go
    // by.
    bool unresolved = false;
    return CEntryLocations(services).ElementCountExpression(type.Index(), address, unresolved);
}

int CDWARF2::ElementCount(const TypeH& type) {
    const Guard guard(Mutex());
    CDWARF2EntryLocationServices services(*this);
    return CEntryLocations(services).ElementCount(type.Index());
}

std::uint64_t CDWARF2::ElementTypeIndex(std::uint64_t index) {
    const Guard guard(Mutex());
    CDWARF2EntryLocationServices services(*this);
    return CEntryLocations(services).ElementTypeIndex(index);
}

} // namespace symbols
