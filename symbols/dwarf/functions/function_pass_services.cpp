/*
 * Forwards the requests of the function passes and of the scope look-up to one CDWARF2 reader, and
 * gives a fixed fallback answer where an object file, an ELF section table or an entry is absent.
 * The passes read entries and addresses through it and write back into the reader: linkage names,
 * scope codes, the address map and member definitions. The look-up class answers from the same
 * reader, so RecordMemberDefinition must have run before DataMemberDefinition or
 * MemberFunctionDeclaration can find a pair. Neither class holds state beyond its reference to the
 * reader.
 */
#include "symbols/dwarf/functions/function_pass_services.h"

#include <algorithm>

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/handles.h"
#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

namespace {

// The answer of OverlayAtAddress for an address outside overlays. OverlayShown and
// AddressInAnyOverlay compare against this same value, so it must stay equal to what
// OverlayOfOffset yields for code outside overlays.
constexpr std::uint64_t kPassNoOverlay = 0x80000000u;
// Passed as the overlay argument of a section search to accept an address whatever its overlay; it
// is all ones less one, 0xFFFFFFFFFFFFFFFE.
constexpr std::uint64_t kPassAnyOverlay = ~std::uint64_t(0) - 1;

// Gives null when the reader's section table is not an ELF one, so callers must test the result
// before they search it.
CELFSectionTable* PassSectionTable(CDWARF2& reader) {
    return dynamic_cast<CELFSectionTable*>(reader.SectionTable());
}

} // namespace

// --- The function passes.

CDWARFEntryList& CDWARF2FunctionPassServices::Entries() {
    return reader_.Entries();
}

CDWARFBaseTypes::temp_s& CDWARF2FunctionPassServices::Temp() {
    return *reader_.TempState();
}

SortedVector<std::uint32_t>& CDWARF2FunctionPassServices::Scopes() {
    return reader_.CommonState()->scopes;
}

// Turns a .debug_info offset into an entry index. An offset without an entry gives kNoEntry, not
// 0, since 0 could be taken for an index.
std::uint32_t CDWARF2FunctionPassServices::IndexOf(std::uint32_t offset) {
    const CDWARFEntry* e = reader_.FindDIE(offset, false);
    return e == nullptr ? kNoEntry : e->index;
}

CDWARFEntry* CDWARF2FunctionPassServices::EntryAt(std::uint32_t offset) {
    return reader_.FindDIE(offset, false);
}

// Follows the entry's origin attribute to the offset it refers to, with 0 meaning that there is
// none. It seeks the reader's own DIE decoder and does not put the earlier position back, so a
// caller in the middle of a decode must seek again.
std::uint32_t CDWARF2FunctionPassServices::SpecificationOffset(const CDWARFEntry& entry) {
    // A synthetic entry was made by the reader, so its offset is no place in .debug_info that the
    // decoder could seek to.
    if (entry.IsSynthetic())
        return 0;
    CDWARFDIE& die = reader_.DIEReader();
    if (!die.Seek(entry.offset) || !die.FindAnyAttribute(OriginAttributeCodes))
        return 0;
    const std::uint64_t target = die.ReadReference();
    // Entry offsets are 32 bits wide. Without this test a target of 0x100000010 would be cut to
    // 0x10 and name an unrelated entry.
    return target > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(target);
}

const char* CDWARF2FunctionPassServices::LinkageName(std::uint32_t index) {
    return reader_.LinkageNameOf(index);
}

// An index without an entry is passed over silently.
void CDWARF2FunctionPassServices::SetLinkageName(std::uint32_t index, const char* name) {
    if (const CDWARFEntry* e = reader_.Entries().At(index))
        reader_.InternLinkageName(*e, name);
}

std::uint64_t CDWARF2FunctionPassServices::OverlayOfOffset(std::uint32_t offset) {
    return reader_.OffsetSteps().OverlayOf(offset);
}

// Answers false when there is no ELF section table. The search takes a flag for sections where
// this method takes one for segments, hence the negation; a negative index means that nothing
// holds the address.
bool CDWARF2FunctionPassServices::AddressInSection(std::uint64_t address, std::uint64_t overlay,
                                                   bool by_segment) {
    const CELFSectionTable* sections = PassSectionTable(reader_);
    // A section holds code; a segment is any loaded stretch of the file.
    return sections != nullptr && sections->IndexAtAddress(address, overlay, !by_segment) >= 0;
}

// Asks the object file for the overlay area at the address. No file, the null area and the "any"
// area all collapse into kPassNoOverlay, so a caller has a single value to test.
std::uint64_t CDWARF2FunctionPassServices::OverlayAtAddress(std::uint64_t address) {
    CObjFile* file = reader_.OwningObjFile();
    if (file == nullptr)
        return kPassNoOverlay;
    const handles::OverlayAreaHandle area =
        file->OverlayArea(TargetAddress(address, TargetAddress::kind_64));
    if (area == handles::NullOverlayAreaHandle() || area == handles::AnyOverlayAreaHandle())
        return kPassNoOverlay;
    return area.Index();
}

// Needs both answers: the object file must name an overlay area for the address, and a section,
// not merely a segment, must hold it in some overlay.
bool CDWARF2FunctionPassServices::AddressInAnyOverlay(std::uint64_t address) {
    const CELFSectionTable* sections = PassSectionTable(reader_);
    return sections != nullptr && OverlayAtAddress(address) != kPassNoOverlay &&
           sections->IndexAtAddress(address, kPassAnyOverlay, true) >= 0;
}

// Without an object file there is no setting to ask, and repeated warnings are suppressed.
bool CDWARF2FunctionPassServices::SuppressRepeatedWarnings() {
    const CObjFile* file = reader_.OwningObjFile();
    return file == nullptr || file->EffectiveSuppressAfterFirstWarning();
}

void CDWARF2FunctionPassServices::ReportWarning(int number, const std::string& detail) {
    reader_.ReportWarning(number, detail);
}

const char* CDWARF2FunctionPassServices::DebugInfoSectionName() {
    return reader_.DebugInfoSectionName();
}

void CDWARF2FunctionPassServices::StartProgress(int stage, std::int64_t total, std::int64_t step) {
    reader_.StartProgressStage(stage, total, step);
}

void CDWARF2FunctionPassServices::AdvanceProgress() {
    reader_.AdvanceProgress();
}

void CDWARF2FunctionPassServices::ReportMemory(const char* phase) {
    reader_.ReportMemory(phase);
}

// Codes are kept in operating mode 1 only; in other modes, or without an object file, the call
// does nothing. Codes are appended in call order, and an offset reported twice appears twice.
void CDWARF2FunctionPassServices::RecordScopeCode(std::uint32_t offset, int code) {
    const CObjFile* file = reader_.OwningObjFile();
    if (file != nullptr && file->OperatingMode() == 1)
        reader_.Passes().scope_codes.emplace_back(offset, code);
}

NameIndex& CDWARF2FunctionPassServices::Names() {
    return reader_.Names();
}

// The flag for the last entry plays no part here, because each insertion leaves the address's list
// complete.
void CDWARF2FunctionPassServices::EnterAddress(int space, std::uint64_t address,
                                               std::uint32_t index, bool /*last*/) {
    // The address map keeps the entries of an address in entry order; a later entry of the same
    // address is kept beside the earlier ones.
    reader_.ProcessingTables().addresses[space][address].Insert(index);
}

// Keeps one definition for each declaration. Pieces reported at 0x2000 and then at 0x1000 leave
// the one at 0x1000; on equal addresses the first reported stays, as the comparison is strict.
void CDWARF2FunctionPassServices::RecordMemberDefinition(std::uint32_t declaration,
                                                         std::uint32_t definition,
                                                         std::uint64_t address) {
    auto& definitions = reader_.Passes().member_definitions;
    const auto found = definitions.find(declaration);
    // A member function defined in several pieces is defined at its lowest address.
    if (found == definitions.end() || address < found->second.second)
        definitions[declaration] = {definition, address};
}

void CDWARF2FunctionPassServices::Abort(int message, const std::string& detail) {
    reader_.Abort(message, detail);
}

// --- The scope look-up.

CDWARFEntryList& CDWARF2ScopeLookupServices::Entries() {
    return reader_.Entries();
}

std::uint64_t CDWARF2ScopeLookupServices::OverlayOfOffset(std::uint32_t offset) {
    return reader_.OffsetSteps().OverlayOf(offset);
}

bool CDWARF2ScopeLookupServices::OverlayShown(std::uint64_t overlay) {
    // Code outside overlays is always shown; this reader places no unit in an overlay yet.
    return overlay == kPassNoOverlay;
}

// Lists the unit entries registered under one source name, each once. A missing file table or a
// null name gives an empty list, which CollectScopeSymbols answers by using the unit it was asked
// about.
std::vector<std::uint32_t> CDWARF2ScopeLookupServices::UnitsOfSource(const char* name) {
    std::vector<std::uint32_t> units;
    const CDWARFFileTable* table = reader_.SharedFileTable().get();
    if (table == nullptr || name == nullptr)
        return units;
    const CDWARFFileStore& store = const_cast<CDWARFFileTable*>(table)->Store();
    const CDWARFFileStore::Record* record = store.Find(name, ~std::uint32_t(0));
    // Each registration is visited once; the walk ends at the last.
    for (std::uint32_t steps = 0; record != store.NotFound() && steps <= store.Count() + 1u;
         ++steps) {
        // The record's data pointer carries the unit's entry index as a number; it is not an
        // address and must not be dereferenced.
        const auto unit =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->data));
        const CDWARFEntry* e = reader_.Entries().At(unit);
        // The index is checked against the entry list, so a record whose number names no entry, or
        // an entry that is not a source file, is left out.
        if (e != nullptr && e->symbol_kind == CDWARFEntry::ek_src_file &&
            std::find(units.begin(), units.end(), unit) == units.end())
            units.push_back(unit);
        // All ones is also the key that starts a search, so passing it on would begin the walk
        // again from the first record.
        if (record->key == ~std::uint32_t(0))
            break;
        record = store.Find(name, record->key);
    }
    return units;
}

// The map also holds member functions, as MemberFunctionDeclaration relies on, so the variable
// test keeps a function's definition from being returned as that of a data member.
std::uint32_t CDWARF2ScopeLookupServices::DataMemberDefinition(std::uint32_t member) {
    const CDWARFEntry* e = reader_.Entries().At(member);
    if (e == nullptr || e->symbol_kind != CDWARFEntry::ek_var)
        return kNoEntry;
    const auto& definitions = reader_.Passes().member_definitions;
    const auto found = definitions.find(member);
    return found == definitions.end() ? kNoEntry : found->second.first;
}

// The map is keyed by declaration, so the reverse question takes a scan over all recorded pairs.
// Its cost grows with the number of members and is paid for each candidate that asks.
std::uint32_t CDWARF2ScopeLookupServices::MemberFunctionDeclaration(std::uint32_t definition) {
    for (const auto& [declaration, defined] : reader_.Passes().member_definitions)
        if (defined.first == definition)
            return declaration;
    return kNoEntry;
}

// Collects the targets of the inheritance children in child order. A target without an entry is
// dropped; a repeated one stays, and collectMembers sorts that out with its visited list.
std::vector<std::uint32_t> CDWARF2ScopeLookupServices::BaseClasses(std::uint32_t aggregate) {
    std::vector<std::uint32_t> bases;
    CDWARFEntryList& entries = reader_.Entries();
    CDWARFEntry* s = entries.At(aggregate);
    if (s == nullptr)
        return bases;
    entries.ForEachChild(*s, [&](CDWARFEntry& c) {
        if (reader_.IsInheritanceEntry(c) && entries.At(c.target) != nullptr)
            bases.push_back(c.target);
        return true;
    });
    return bases;
}

int CDWARF2ScopeLookupServices::ProcessorFamily() {
    return reader_.ProcessorFamilyCode();
}

std::uint64_t CDWARF2ScopeLookupServices::SymbolIndexOf(const CDWARFEntry& entry) {
    return reader_.SymbolIndexOfEntry(entry);
}

} // namespace symbols
