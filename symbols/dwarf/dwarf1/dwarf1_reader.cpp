#include "symbols/dwarf/dwarf1/dwarf1_reader.h"

#include <algorithm>

#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/records/dwarf1_die.h"

namespace symbols {

namespace {

constexpr int dwarf1_endian_conflict = 47039;
constexpr int dwarf1_files_progress = 47409;

// Addresses outside every overlay.
constexpr std::uint64_t dwarf1_no_overlay = 0x80000000u;

bool Dwarf1IsQualifier(std::uint8_t modifier) {
    return modifier == 3 || modifier == 4;
}

} // namespace

CDWARF::DIEReaderFactory CDWARF1::EntryReaderFactory() {
    return [](CObjFile* owner, CSymbolContext&, CDWARF& reader) {
        // Called while the common part of the reader is being made: the entry reader finds its
        // version 1 reader through the common one when it reads.
        CRawReporter* reporter = owner == nullptr ? nullptr : &owner->Reporter();
        return std::unique_ptr<CDWARFDIE>(new CDWARF1DIE(owner, &reader, reporter, nullptr));
    };
}

CDWARF1::CDWARF1(CObjFile* file, const DIEReaderFactory& factory)
    : CDWARF(file, factory),
      lines_(file, file == nullptr ? nullptr : &file->Reporter(), 0, DIEReader().NeedsSwap()) {}

CDWARF1::~CDWARF1() = default;

CDWARF1::temp_d1_s& CDWARF1::state1() {
    auto* state = dynamic_cast<temp_d1_s*>(TempState());
    if (state == nullptr)
        throw ObjFile::internal_processing_error("CDWARF1 - no temporary state");
    return *state;
}

CDWARF1DIE* CDWARF1::EntryDecoder() {
    return dynamic_cast<CDWARF1DIE*>(&DIEReader());
}

void CDWARF1::ReadDebugInfo() {
    const Guard guard(Mutex());
    ResetTempState();
    CDWARF1DIE* decoder = EntryDecoder();
    // Roughly one entry per 35 bytes of ".debug".
    if (decoder != nullptr)
        state1().type_entries.reserve(static_cast<std::size_t>(decoder->SectionSize() / 35));
    lines_.BeginLines(Producer(), 0);
    if (lines_.NeedsSwap() != DIEReader().NeedsSwap())
        Abort(dwarf1_endian_conflict, "DWARF1 debug info endian not same as line info");
    DIEReader().ReadAllEntries();
}

void CDWARF1::ReadLineTables() {
    const Guard guard(Mutex());
    std::int64_t step = 1;
    const std::int64_t total = LineTableCount(step);
    StartProgressStage(dwarf1_files_progress, total, step);
    for (const auto& unit : SymbolContext().LineState().unit_statement_lists) {
        lines_.SelectTable(unit.second);
        AdvanceProgress();
    }
}

void CDWARF1::MapUnitLines() {
    const Guard guard(Mutex());
    lines_.EndLines();
    AddressLineMap& rows = SymbolContext().LineState().rows;
    for (const auto& [unit_index, offset] : SymbolContext().LineState().unit_statement_lists) {
        AdvanceProgress();
        const CDWARFEntry* unit = Entries().At(unit_index);
        if (unit == nullptr)
            continue;
        // Each unit's rows are those of its own table, whatever the producer: the table
        // selected last holds only the last unit's rows.
        lines_.SelectTable(offset);
        if (!lines_.HasTable() || !(lines_.FirstAddress() < lines_.LastAddress()))
            continue;
        const int file = SharedFileTable()->IndexOfKey(unit->offset);
        // A unit's table is one run of code: every row is a statement of it.
        const std::pair<std::uint64_t, std::uint64_t> code{lines_.FirstAddress(),
                                                           lines_.LastAddress()};
        std::uint64_t last = ~std::uint64_t(0);
        // The cursor moves one entry a step and stops at the table's end.
        for (; lines_.AtEntry(); lines_.NextEntry()) {
            last = lines_.EntryAddress();
            if (file >= 0)
                AddStatementRow(static_cast<std::uint32_t>(file), lines_.EntryLine(), last, code);
            if (rows.count(last) != 0)
                continue;
            LineValue value;
            value.file_line.file = static_cast<std::uint32_t>(file);
            value.file_line.line = lines_.EntryLine();
            rows.emplace(last, value);
        }
        if (last != ~std::uint64_t(0))
            rows[last].mark = 1;
    }
}

std::shared_ptr<CDWARFDIEExtras> CDWARF1::CreateDIEExtras() {
    return std::make_shared<CDWARF1DIEExtras>(&lines_);
}

bool CDWARF1::RunLineStage(int progress_id) {
    const Guard guard(Mutex());
    // The functions of a unit stay scopes of their code, also those that "remove_scopes" lists
    // (every function directly in a unit): without them no function would be found around an
    // address of its own code outside its blocks.
    if (progress_id == progress_phase_lines_phase1and2 && CommonState() != nullptr)
        CommonState()->remove_scopes.items.clear();
    return RunScopeCollectionStage(progress_id);
}

bool CDWARF1::ScopeSourceAddressesImpl() {
    MapUnitLines();
    return true;
}

std::int64_t CDWARF1::SourceScopingEstimate(std::int64_t& step) {
    return LineTableCount(step);
}

int CDWARF1::FundamentalTypeKind(std::uint32_t code) {
    switch (code) {
    case 0x1:
    case 0x9001:
        return CDWARFEntry::tk_char;
    case 0x2:
    case 0x9101:
        return CDWARFEntry::tk_schar;
    case 0x3:
    case 0x9201:
        return CDWARFEntry::tk_uchar;
    case 0x4:
    case 0x5:
    case 0x9302:
    case 0x9402:
        return CDWARFEntry::tk_short;
    case 0x6:
    case 0x9502:
        return CDWARFEntry::tk_ushort;
    case 0x7:
    case 0x8:
    case 0x9604:
    case 0x9704:
        return CDWARFEntry::tk_int;
    case 0x9:
    case 0x9804:
        return CDWARFEntry::tk_uint;
    case 0xA:
    case 0xB:
        return CDWARFEntry::tk_long;
    case 0xC:
        return CDWARFEntry::tk_ulong;
    case 0xD:
        return CDWARFEntry::tk_ptr;
    case 0xE:
    case 0xA004:
        return CDWARFEntry::tk_float;
    case 0xF:
    case 0xA108:
        return CDWARFEntry::tk_double;
    case 0x10:
    case 0xA310:
        return CDWARFEntry::tk_ldouble;
    case 0x14:
        return CDWARFEntry::tk_void;
    case 0x15:
        return CDWARFEntry::tk_bool;
    case 0x17:
        return CDWARFEntry::tk_label;
    case 0x8008:
    case 0x8108:
    case 0x9908:
    case 0x9A08:
        return CDWARFEntry::tk_llong;
    case 0x8208:
    case 0x9B08:
        return CDWARFEntry::tk_ullong;
    default:
        return CDWARFEntry::tk_invalid;
    }
}

int CDWARF1::ModifierTypeKind(int modifier) {
    switch (modifier) {
    case 1:
        return CDWARFEntry::tk_ptr;
    case 2:
        return CDWARFEntry::tk_ref;
    default:
        return CDWARFEntry::tk_invalid;
    }
}

int CDWARF1::NextModifier(std::uint32_t length, std::uint32_t& position,
                          const std::uint8_t* modifiers) {
    if (modifiers == nullptr) {
        position = 0;
        return 0;
    }
    const std::uint32_t levels = position;
    std::uint32_t at = 0;
    for (std::uint32_t stepped = 0; stepped < levels && at < length; ++stepped) {
        if (modifiers[at] != 1 && modifiers[at] != 2)
            break;
        ++at;
        while (at < length && Dwarf1IsQualifier(modifiers[at]))
            ++at;
    }
    while (at < length && Dwarf1IsQualifier(modifiers[at]))
        ++at;
    position = at;
    return at < length ? modifiers[at] : 0;
}

void CDWARF1::RemoveScopes() {
    const Guard guard(Mutex());
    CommonBuildState* common = CommonState();
    if (common == nullptr)
        return;
    auto& scopes = common->scopes.items;
    std::size_t from = 0;
    for (const std::uint32_t index : common->remove_scopes.items) {
        if (from >= scopes.size())
            break;
        const auto found =
            std::find(scopes.begin() + static_cast<std::ptrdiff_t>(from), scopes.end(), index);
        if (found == scopes.end())
            continue;
        from = static_cast<std::size_t>(found - scopes.begin());
        scopes.erase(found);
    }
    common->remove_scopes.items.clear();
}

std::int64_t CDWARF1::LineTableCount(std::int64_t& step) {
    const Guard guard(Mutex());
    step = 1;
    return static_cast<std::int64_t>(SymbolContext().LineState().unit_statement_lists.size());
}

std::string CDWARF1::FinishFlagsText(unsigned flags) {
    static const char* const names[] = {"set_member", "add_type", "fixup_refs"};
    std::string text;
    for (unsigned bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0)
            continue;
        if (!text.empty())
            text += ' ';
        text += names[bit];
    }
    return text.empty() ? "none" : text;
}

bool CDWARF1::AddressInSection(std::uint64_t address, bool variable) {
    const auto* sections = dynamic_cast<CELFSectionTable*>(SectionTable());
    if (sections == nullptr)
        return false;
    const auto usable = [sections](std::int64_t index) {
        return index >= 0 && !sections->IsBadSectionIndex(static_cast<std::uint64_t>(index));
    };
    if (usable(sections->IndexAtAddress(address, dwarf1_no_overlay, false)))
        return true;
    return variable && usable(sections->IndexAtAddress(address, dwarf1_no_overlay, true));
}

} // namespace symbols
