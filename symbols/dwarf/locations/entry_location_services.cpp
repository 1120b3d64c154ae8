/*
 * Answers the location code's questions by asking one DWARF reader, held by reference and the sole
 * state here. Most calls forward directly; the others turn an absent table, file or entry into a
 * plain value such as null, false, 0, kNoEntry or all ones, which callers test for. The DIE
 * decoder is shared: Decoder hands it out and UnitStart moves it, so a caller must read what it
 * needs from its current DIE before asking for more. Frame rules leave as copies, while entries
 * and location lists stay the reader's own.
 */
#include "symbols/dwarf/locations/entry_location_services.h"

#include <algorithm>
#include <memory>

#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

namespace symbols {

namespace {

constexpr std::uint64_t kLocationNoOverlay = 0x80000000u;
// The header of a unit before its first entry: version 5 adds the unit type.
constexpr std::uint32_t kUnitHeaderSize = 11;
constexpr std::uint32_t kUnitHeaderSize5 = 12;

// A copy of a frame rule; an empty location for an address no table covers.
ObjFileExprPtr CopiedFrameRule(const std::shared_ptr<CDWARF2Frames>& frames, bool cfa, int reg,
                               std::uint64_t address) {
    // Null means there are no frame tables at all, which differs from the empty location below.
    // CInfoLocContext::CFAExpression falls back to its base class on null, but takes an empty
    // location as the rule.
    if (!frames)
        return nullptr;
    try {
        const CELFLocation& rule =
            cfa ? frames->CFARule(address) : frames->RegisterRule(reg, address);
        // The tables hand out a reference to their own rule. Copying it lets the caller move the
        // location's cursor or append to it without changing the stored rule.
        return std::make_shared<CELFLocation>(rule);
    } catch (const CDWARF2Frames::nothing_for_item&) {
        return std::make_shared<CELFLocation>();
    }
}

} // namespace

CDWARFEntryList& CDWARF2EntryLocationServices::Entries() {
    return reader_.Entries();
}

CDWARFDIE& CDWARF2EntryLocationServices::Decoder() {
    return reader_.DIEReader();
}

CDWARFEntry* CDWARF2EntryLocationServices::FindDIE(std::uint32_t offset, bool position) {
    return reader_.FindDIE(offset, position);
}

bool CDWARF2EntryLocationServices::Is64BitAddress() {
    return reader_.DIEReader().Is64BitAddress();
}

bool CDWARF2EntryLocationServices::IsBigEndian() {
    // Without an object file the program counts as little-endian.
    CObjFile* file = reader_.OwningObjFile();
    return file != nullptr && file->IsBigEndian();
}

int CDWARF2EntryLocationServices::Producer() {
    return reader_.Producer();
}

int CDWARF2EntryLocationServices::ProcessorFamily() {
    return reader_.ProcessorFamilyCode();
}

int CDWARF2EntryLocationServices::Machine() {
    CObjFile* file = reader_.OwningObjFile();
    return file == nullptr ? 0 : file->Machine();
}

std::int32_t CDWARF2EntryLocationServices::AddressKind() {
    return Is64BitAddress() ? static_cast<std::int32_t>(TargetAddress::kind_64)
                            : static_cast<std::int32_t>(TargetAddress::kind_32);
}

bool CDWARF2EntryLocationServices::InSection(std::uint64_t address) {
    // A section table that is not an ELF one makes this false for every address, so
    // LocationFromList then picks no range.
    const auto* sections = dynamic_cast<CELFSectionTable*>(reader_.SectionTable());
    return sections != nullptr && sections->IndexAtAddress(address, kLocationNoOverlay, false) >= 0;
}

int CDWARF2EntryLocationServices::EntrySize(const CDWARFEntry& entry) {
    return reader_.SymbolSizeOfEntry(&entry);
}

int CDWARF2EntryLocationServices::BaseTypeSize(int kind) {
    return reader_.Size(kind);
}

// Gives the section offset where the unit's header begins, the base that unit-relative references
// are added to. A version 4 unit whose first entry is at 0x10B starts at 0x10B - 11 = 0x100. The
// decoder is left on the unit's entry, not on the one passed in.
std::uint32_t CDWARF2EntryLocationServices::UnitStart(const CDWARFEntry& entry) {
    CDWARFEntry* at = reader_.Entries().At(entry.index);
    const CDWARFEntry* unit =
        at == nullptr ? nullptr : reader_.Entries().Find(at, CDWARFEntry::ek_src_file);
    if (unit == nullptr || unit->IsSynthetic())
        return kNoEntry;
    CDWARFDIE& die = reader_.DIEReader();
    // Version() is read from the decoder's current unit, so the seek has to come first.
    if (!die.Seek(unit->offset))
        return kNoEntry;
    const std::uint32_t header = die.Version() >= 5 ? kUnitHeaderSize5 : kUnitHeaderSize;
    // An offset smaller than the header would wrap round in the unsigned subtraction.
    return unit->offset < header ? kNoEntry : unit->offset - header;
}

CDWARFEntry* CDWARF2EntryLocationServices::ScopeEntryAt(std::uint64_t address) {
    // The map is bound by reference because the iterator from FindScope is compared with this same
    // map's end.
    auto& map = reader_.AddressScopeMap();
    const auto at = FindScope(address, map);
    return at == map.end() ? nullptr : at->entry;
}

handles::HiSymHandle CDWARF2EntryLocationServices::SymbolHandleOf(const CDWARFEntry& entry) {
    CObjFile* file = reader_.OwningObjFile();
    CObjFileMux* mux = file == nullptr ? nullptr : file->OwningMux();
    // MakeHiSymHandle takes the mux by reference, so a missing one has to be answered before the
    // call.
    if (mux == nullptr)
        return handles::NullHiSymHandle();
    return reader_.MakeHiSymHandle(*mux, &entry);
}

std::uint64_t CDWARF2EntryLocationServices::IndexedAddress(const CDWARFEntry* entry,
                                                           std::uint64_t index) {
    // The upper limit on the index keeps the cast below from cutting a large index down to a valid
    // small one. All ones stands for no address.
    CDWARF2DIE* decoder = reader_.EntryDecoder();
    if (decoder == nullptr || entry == nullptr || entry->IsSynthetic() || index > 0xFFFFFFFFu)
        return ~std::uint64_t(0);
    return decoder->Addresses().AddressAtIndex(static_cast<std::uint32_t>(index), entry->offset);
}

ObjFileExprPtr CDWARF2EntryLocationServices::CallFrameAddress(std::uint64_t address) {
    return CopiedFrameRule(reader_.Frames(), true, 0, address);
}

ObjFileExprPtr CDWARF2EntryLocationServices::RegisterRule(int reg, std::uint64_t address) {
    return CopiedFrameRule(reader_.Frames(), false, reg, address);
}

bool CDWARF2EntryLocationServices::InLastPass() {
    return reader_.LoadFinished();
}

void CDWARF2EntryLocationServices::ReportWarning(int number, const std::string& detail) {
    reader_.ReportWarning(number, detail);
}

// The list reader stays owned by the DWARF reader; callers borrow the pointer and check it for
// null.
CDWARF2LocationList* CDWARF2EntryLocationServices::LocationLists() {
    return reader_.LocationLists().get();
}

// Looks up the out-of-class definition recorded for a member by its entry index. The kind test
// comes first, so a member of another kind gets null even when a definition is recorded for it.
CDWARFEntry* CDWARF2EntryLocationServices::definitionOf(const CDWARFEntry& member, int kind) {
    if (member.symbol_kind != kind)
        return nullptr;
    const auto& definitions = reader_.Passes().member_definitions;
    const auto found = definitions.find(member.index);
    return found == definitions.end() ? nullptr : reader_.Entries().At(found->second.first);
}

CDWARFEntry* CDWARF2EntryLocationServices::MemberDefinition(const CDWARFEntry& member) {
    return definitionOf(member, CDWARFEntry::ek_var);
}

CDWARFEntry* CDWARF2EntryLocationServices::MemberFunctionDefinition(const CDWARFEntry& member) {
    // Function members may carry either of two symbol kinds; the second is tried when the first
    // gives nothing.
    CDWARFEntry* function = definitionOf(member, CDWARFEntry::ek_func);
    return function != nullptr ? function : definitionOf(member, CDWARFEntry::ek_typedef);
}

ObjFileExprPtr CDWARF2EntryLocationServices::SyntheticMemberLocation(std::uint32_t offset) {
    return reader_.SyntheticLocation(offset);
}

std::uint64_t CDWARF2EntryLocationServices::LowestStart(const CDWARFEntry& function) {
    return reader_.LowestPieceStart(function, function.value);
}

std::uint64_t CDWARF2EntryLocationServices::AnalyseType(CDWARFEntry& entry, bool fromSymbol,
                                                        std::uint64_t index) {
    // The guard lives until after Handle() has been read from the analysed type.
    const CDWARF::Guard guard(reader_.Mutex());
    return reader_.TypeAnalyser()->Analyse(entry, fromSymbol, index)->Handle();
}

std::uint64_t CDWARF2EntryLocationServices::TypeIndexOfEntry(const CDWARFEntry& entry) {
    return reader_.TypeIndexOfEntry(entry);
}

bool CDWARF2EntryLocationServices::IsBadTypeIndex(std::uint64_t index) {
    return !reader_.IsEntryIndex(index);
}

} // namespace symbols
