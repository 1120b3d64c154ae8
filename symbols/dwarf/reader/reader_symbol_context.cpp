/*
 * Passes the symbol processor's requests on to the DWARF reader, which is held by plain pointer
 * and so must outlive the context. Tables come back as references into the reader's own state, so
 * what the processor writes there is the reader's at once. The temporary and common build states
 * may be absent: UnitRegistry then returns null, LineState clears its scopes pointer and
 * StructureGroups throws. The reader operations at the end find an overlay's handles by id and
 * name, and record or query the overlay placement of section offsets.
 */
#include "symbols/dwarf/reader/reader_symbol_context.h"

#include <cstring>
#include <vector>

#include <boost/format.hpp>

#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/reader/build_state_records.h"

namespace symbols {

CDWARFBase::CDWARFSymbolContext::CDWARFSymbolContext(CDWARF& reader, CRawReporter* reporter,
                                                     std::uint32_t family)
    : reader_(&reader) {
    // The processor is made in the body, when reader_ and the unit count are already set, because
    // its constructor receives this context. While that constructor runs processor_ is still null,
    // so Processor() would answer null if called from there.
    processor_ = std::make_unique<CDWARFSymbolProcessor>(this, reporter, family);
}

// Defaulted here and not in the header, which has just a forward declaration of the processor: the
// unique_ptr needs the complete type to delete it.
CDWARFBase::CDWARFSymbolContext::~CDWARFSymbolContext() = default;

bool CDWARFBase::CDWARFSymbolContext::DSPQualifiersEnabled() {
    return reader_->LoadOption0();
}

bool CDWARFBase::CDWARFSymbolContext::OverlaysEnabled() {
    return reader_->LoadOption1();
}

CSymbolProcessor* CDWARFBase::CDWARFSymbolContext::Processor() {
    return processor_.get();
}

// The address range in the last two parameters plays no part; the reader matches by name and id
// alone.
std::pair<std::uint64_t, std::uint64_t>
CDWARFBase::CDWARFSymbolContext::OverlayHandles(const char* name, std::int32_t overlay_id,
                                                std::uint64_t, std::uint64_t) {
    return reader_->OverlayHandles(name, overlay_id);
}

void CDWARFBase::CDWARFSymbolContext::ReportWarning(int id, const std::string& text) {
    reader_->ReportWarning(id, text);
}

const char* CDWARFBase::CDWARFSymbolContext::DebugInfoSectionName() {
    return reader_->DebugInfoSectionName();
}

CDWARFEntryList& CDWARFBase::CDWARFSymbolContext::EntryList() {
    return reader_->Entries();
}

CDWARFBaseTypes::temp_s* CDWARFBase::CDWARFSymbolContext::UnitRegistry() {
    return reader_->TempState();
}

LineProcessingState& CDWARFBase::CDWARFSymbolContext::LineState() {
    LineProcessingState& state = reader_->ProcessingTables().line_state;
    CommonBuildState* common = reader_->CommonState();
    // The scopes pointer is set anew on each call because the common state comes and goes with the
    // build. A pointer kept from an earlier call would outlive a released state, so callers should
    // fetch the line state again instead of storing `scopes`.
    state.scopes = common == nullptr ? nullptr : &common->scopes;
    return state;
}

CDWARFStringPool& CDWARFBase::CDWARFSymbolContext::StringPool() {
    return reader_->StringPool();
}

bool CDWARFBase::CDWARFSymbolContext::OffsetInOverlayArea(std::uint32_t offset) {
    return reader_->OffsetInOverlayArea(offset);
}

void CDWARFBase::CDWARFSymbolContext::SetOffsetPlacement(const OverlayPlacementNote& note) {
    reader_->SetOffsetPlacement(note);
}

NameIndex& CDWARFBase::CDWARFSymbolContext::NameIndexOf() {
    return reader_->Names();
}

SymbolAddressMap& CDWARFBase::CDWARFSymbolContext::AddressMap() {
    return reader_->ProcessingTables().addresses;
}

void CDWARFBase::CDWARFSymbolContext::RegisterNamespace(CDWARFEntry& entry) {
    reader_->RegisterNamespace(entry);
}

void CDWARFBase::CDWARFSymbolContext::SetUnitProducer(int producer) {
    reader_->SetProducer(producer);
}

int CDWARFBase::CDWARFSymbolContext::ProducerKind() {
    return reader_->Producer();
}

const char* CDWARFBase::CDWARFSymbolContext::InternLinkageName(const CDWARFEntry& entry,
                                                               const char* name) {
    return reader_->InternLinkageName(entry, name);
}

const char* CDWARFBase::CDWARFSymbolContext::InternEntryName(const CDWARFEntry& entry,
                                                             const char* name) {
    return reader_->InternEntryName(entry, name);
}

ClassMemberTable& CDWARFBase::CDWARFSymbolContext::ClassMembers() {
    return reader_->ProcessingTables().class_members;
}

CDWARFBaseTypes::StructureGroupMap& CDWARFBase::CDWARFSymbolContext::StructureGroups() {
    CDWARFBaseTypes::temp_s* state = reader_->TempState();
    // The result is a reference and cannot express absence, so a missing temporary state has to
    // throw. UnitRegistry hands out the same state as a pointer and leaves the test to its caller.
    if (state == nullptr)
        throw ObjFile::internal_processing_error(
            "CDWARFSymbolContext::StructureGroups - no temporary state");
    return state->structure_groups;
}

InheritanceMap& CDWARFBase::CDWARFSymbolContext::BaseToDerivedMap() {
    return reader_->ProcessingTables().base_to_derived;
}

InheritanceMap& CDWARFBase::CDWARFSymbolContext::DerivedToBaseMap() {
    return reader_->ProcessingTables().derived_to_base;
}

TypeNameSet& CDWARFBase::CDWARFSymbolContext::TypeNames() {
    return reader_->ProcessingTables().type_names;
}

void CDWARFBase::CDWARFSymbolContext::UnitDone() {
    ++units_;
    // The count is raised before the test, so units 1 to 63 return here and unit 64 gives the
    // first report, unit 128 the second. Testing first would report at zero units.
    if (units_ % 64 != 0)
        return;
    const std::string title = boost::str(boost::format("Processed %d compile unit(s)") % units_);
    reader_->ReportMemory(title.c_str());
}

void CDWARFBase::CDWARFSymbolContext::SetSize(int kind, int byte_size, int bit_size, int scale) {
    reader_->SetSize(kind, byte_size, bit_size, scale);
}

CDWARFFileTable* CDWARFBase::CDWARFSymbolContext::FileTable() {
    // The caller gets a plain pointer and no share in the table's ownership.
    return reader_->SharedFileTable().get();
}

void CDWARFBase::CDWARFSymbolContext::NoteUnitOverlay(CDWARFEntry& unit) {
    reader_->NoteUnitOverlay(unit);
}

int CDWARFBase::CDWARFSymbolContext::OperatingMode() {
    CObjFile* file = reader_->OwningObjFile();
    // Mode 0 stands in when the reader has no object file.
    return file == nullptr ? 0 : file->OperatingMode();
}

} // namespace symbols

namespace symbols {

// Returns the overlay's handle first and its area's second. A negative id and a failed search give
// two different pairs, so a caller can tell a request without an overlay from one that found
// nothing.
std::pair<std::uint64_t, std::uint64_t> CDWARF::OverlayHandles(const char* name, std::int32_t id) {
    // A negative id is answered before the object file is consulted, so this result does not
    // depend on a file being present.
    if (id < 0)
        return {0x80000000u, 0x80000000u};
    if (objfile_ != nullptr) {
        std::vector<handles::OverlayAreaHandle> areas;
        objfile_->OverlayAreas(areas);
        for (const handles::OverlayAreaHandle& area : areas) {
            std::vector<handles::OverlayHandle> overlays;
            objfile_->Overlays(area, overlays);
            for (const handles::OverlayHandle& overlay : overlays) {
                const char* overlay_name = objfile_->OverlayName(overlay);
                // A null name matches on the id alone. With a name given, an overlay that has no
                // name cannot match, and the null test keeps strcmp from receiving a null pointer.
                const bool same_name = name == nullptr || (overlay_name != nullptr &&
                                                           std::strcmp(name, overlay_name) == 0);
                // The first match in area order wins; later overlays with the same id and name are
                // not looked at.
                if (objfile_->OverlayID(overlay) == id && same_name)
                    return {handles::HandleId(overlay), handles::HandleId(area)};
            }
        }
    }
    // Reached when there is no object file as well as when no overlay matches: both halves are all
    // ones.
    return {~std::uint64_t(0), ~std::uint64_t(0)};
}

bool CDWARF::OffsetInOverlayArea(std::uint32_t offset) {
    // The same lock guards SetOffsetPlacement, so a query does not see a placement half recorded.
    const Guard guard(mutex_);
    return offset_steps_.IsInArea(offset);
}

void CDWARF::SetOffsetPlacement(const OverlayPlacementNote& note) {
    const Guard guard(mutex_);
    // A negative handle index is none: outside every overlay area, not overlaid.
    OverlayPlacement placement;
    // The sign is tested before the cast, since -1 cast to an unsigned 64-bit number would become
    // a huge handle index. Area and overlay are judged separately: area 2 with overlay -1 is
    // stored as area 2 and kAnyOverlay.
    placement.area = note.area < 0 ? kNotInOverlayArea : static_cast<std::uint64_t>(note.area);
    placement.overlay = note.overlay < 0 ? kAnyOverlay : static_cast<std::uint64_t>(note.overlay);
    placement.language = note.language;
    offset_steps_.Set(note.offset, placement);
}

} // namespace symbols
