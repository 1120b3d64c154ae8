/*
 * Answers questions about one ELF file from its machine number and header flags, and reads its
 * tables when they are first asked for. CreateELFObj checks the headers before it makes the
 * object, which starts out with the multiplexer's default tables. A request for the linkage,
 * dynamic or debug table goes through the section table, and a file without such a table keeps the
 * default. The debug table also needs the overlay map, so that is built before the debug reader
 * runs. Flags set ahead of the work keep a nested request from starting the same load again.
 */
#include "objfile/elf/elf_obj.h"

#include <cstring>
#include <ostream>

#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_printers.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/elf/file_testers.h"
#include "objfile/elf/overlay_layout_analysis.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_file.h"
#include "objfile/section_table.h"
#include "objfile/support/debug_output.h"

namespace {

// The machines of the Korva overlay files, and the header type of an overlay file.
constexpr std::uint32_t machine_korva_overlay_a = 174;
constexpr std::uint32_t machine_korva_overlay_b = 19796;
constexpr std::uint16_t elf_obj_overlay_type = 0xff00;
// Where the ases word lies in the MIPS ABI-flags record, and the record's size.
constexpr std::size_t elf_obj_ases_offset = 12;
constexpr std::int64_t elf_obj_abi_flags_size = 24;

// The union of the two sets below. A machine number added to one of them belongs here and in the
// MIPS cases of ProcessorFamily too, or the overlay map, the byte order and the instruction modes
// would disagree about the file.
bool is_mips_machine(std::uint32_t m) {
    return m == 8 || m == 10 || m == 249 || m == 21047;
}
bool is_classic_mips(std::uint32_t m) {
    return m == 8 || m == 10;
}
bool is_nanomips(std::uint32_t m) {
    return m == 249 || m == 21047;
}

// Reverses the four bytes: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000, together
// 0x44332211.
std::uint32_t swapped_word(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// Builds a table once. The flag is set first, so that a read that asks for its own table again
// gets what there is; a read that the progress object cancelled is read anew on the next request.
template <class F>
void build_once(bool& built, F&& build) {
    if (built)
        return;
    built = true;
    try {
        build();
    } catch (const ObjFile::processing_cancelled&) {
        // Only a cancelled read clears the flag. After any other exception it stays set, and later
        // requests return the table that the file holds at that point.
        built = false;
        throw;
    }
}

} // namespace

// The default tables give the getters something to return before a read, and when the file has no
// table of its own. The header flags are taken from generics_, so that member has to be declared
// ahead of flags_. The overlay model gets this object while it is still under construction, which
// works because its constructor just stores the reference and the callback.
CELFObj::CELFObj(std::shared_ptr<CRawFile> raw, std::shared_ptr<CELFGenericsBase> generics,
                 CObjFileMux& mux, std::uint32_t machine)
    : CObjFile(std::move(raw), mux), generics_(std::move(generics)), tables_(mux.SymbolTables()),
      files_(mux.DefaultFileTable()), sections_(mux.DefaultSectionTable()),
      linkage_(mux.DefaultLoSymbolTable()), dynamic_linkage_(mux.DefaultDynamicLoSymbolTable()),
      debug_(mux.DefaultHiSymbolTable()), machine_(machine), flags_(generics_->HeaderFlags()),
      overlays_(*this, mux, [this]() -> CSectionTable_TestInterface* { return SectionTable(); }) {
    // A file whose section table is not the ELF one has nothing to analyse and counts as a
    // success. A false result makes BuildOverlayMap report an error.
    overlays_.SetOverlayMapBuilder([this] {
        auto* table = dynamic_cast<CELFSectionTable*>(SectionTable());
        return table == nullptr || OverlayLayoutAnalysis(*this, *table).Run();
    });
}

// An address outside the overlay areas gives the any number, and so the any handle rather than the
// null one.
handles::OverlayAreaHandle CELFObj::OverlayArea(const TargetAddress& at) {
    return overlays_.AreaHandleOf(overlays_.AreaOfAddress(at.value));
}

CELFObj::~CELFObj() = default;

CSectionTable* CELFObj::SectionTable() {
    if (!sections_built_) {
        // Set before the load, so that a request made from within Load returns the table held so
        // far and does not recurse.
        sections_built_ = true;
        auto table =
            std::make_shared<CELFSectionTable>(*this, *generics_, *RawFile(), ProcessorFamily());
        table->Load();
        symbol_section_ = static_cast<std::uint32_t>(table->SymbolTableIndex());
        dynamic_symbol_section_ = static_cast<std::uint32_t>(table->DynamicSymbolTableIndex());
        // The table must be in place before the overlay map is built: the map's builder calls
        // SectionTable again and gets whatever sections_ holds. With the default table still there
        // it would find no ELF table and succeed without overlays, and the map is not built a
        // second time.
        sections_ = std::move(table);
        // The overlays of a MIPS program are known as soon as its sections are.
        if (is_mips())
            overlays_.BuildOverlayMap();
    }
    return sections_.get();
}

// Looks at sections_ directly and loads nothing, so callers ask for the section table first.
// Section 0 means that the file has no such symbol table; the null result tells the caller to keep
// its default.
std::shared_ptr<symbols::CLoSymbolTable> CELFObj::make_symbol_table(std::uint32_t section,
                                                                    bool dynamic) {
    if (section == 0 || dynamic_cast<CELFSectionTable*>(sections_.get()) == nullptr)
        return nullptr;
    return tables_->ELFSectionSymbols(*this, section, dynamic);
}

symbols::CLoSymbolTable* CELFObj::LoSymbolTable() {
    build_once(linkage_built_, [this] {
        // Zero stands both for sections not loaded yet and for a file without a symbol table. In
        // the second case the extra call just returns the loaded table.
        if (symbol_section_ == 0)
            SectionTable();
        if (auto table = make_symbol_table(symbol_section_, false)) {
            linkage_ = std::move(table);
            linkage_from_file_ = true;
        }
        finish_load_stages();
    });
    return linkage_.get();
}

symbols::CLoSymbolTable* CELFObj::DynamicLoSymbolTable() {
    build_once(dynamic_linkage_built_, [this] {
        SectionTable();
        std::shared_ptr<symbols::CLoSymbolTable> table;
        // The raw file's option decides the source: normally the section found by the section
        // table, otherwise the segment that holds the dynamic symbols. A negative segment number
        // means there is none.
        if (!RawFile()->Permits(raw_option_dynamic_from_segment)) {
            table = make_symbol_table(dynamic_symbol_section_, true);
        } else if (auto* elf = dynamic_cast<CELFSectionTable*>(sections_.get())) {
            const std::int64_t segment = elf->DynamicSymbolSegment();
            if (segment >= 0)
                table = tables_->ELFSegmentSymbols(*this, static_cast<std::uint32_t>(segment));
        }
        if (table)
            dynamic_linkage_ = std::move(table);
    });
    return dynamic_linkage_.get();
}

symbols::CHiSymbolTable* CELFObj::HiSymbolTable() {
    build_once(debug_built_, [this] {
        SectionTable();
        // Machines other than MIPS get their overlay map here at the latest. It has to come before
        // the debug read, which checks the overlays it finds.
        overlays_.BuildOverlayMap();
        if (dynamic_cast<CELFSectionTable*>(sections_.get()) != nullptr)
            read_debug_table();
        // Unlike debug_built_, which is set before the read, this flag is set after it, so a
        // linkage table asked for by the debug reader does not complete the load's progress too
        // early.
        debug_read_ = true;
        finish_load_stages();
    });
    return debug_.get();
}

void CELFObj::read_debug_table() {
    try {
        std::shared_ptr<symbols::CHiSymbolTable> reader = tables_->ELFDebugSymbols(*this);
        if (!reader)
            return;
        // Checked before debug_ is replaced: the check throws when an overlay is bad, and the
        // default debug table then stays.
        overlays_.CheckOverlays();
        debug_ = std::move(reader);
        has_dwarf_ = true;
        // The source files that the debug table names, when the maker reads them.
        if (auto files = tables_->ELFFileTable(*this, *debug_))
            files_ = std::move(files);
        // An abort that the reader's passes caught gave up a part of the debug information only
        // (a damaged unit, which they warned about): the rest is loaded.
        if (ObjFileMux().IsInternalError())
            ObjFileMux().KeepLoadAfterError();
    } catch (const ObjFile::processing_aborted&) {
        // A failed multiplexer ends the load; otherwise the file keeps its empty tables.
        if (ObjFileMux().IsFailed())
            throw;
    } catch (const ObjFile::internal_processing_error& e) {
        // An internal error is reported and recorded in the status but not thrown on, so the
        // object can still be used.
        CObjFileMux& mux = ObjFileMux();
        mux.ReportError(47077, e.what(), false);
        mux.SetProcessingStatus(2);
    }
}

void CELFObj::finish_load_stages() {
    // Once the linkage and the debug tables are read, nothing of the load is left: the phases
    // that it passed over are done, so that the progress of the whole load ends complete.
    if (linkage_built_ && debug_read_ && !stages_finished_) {
        stages_finished_ = true;
        Progress().FinishStage(progress_phase_not_required);
    }
}

symbols::CFileTable* CELFObj::FileTable() {
    // The file table is replaced only during the debug read, so that read has to come first.
    HiSymbolTable();
    return files_.get();
}

bool CELFObj::HasDSPTypes() {
    return tables_->HasDSPTypes(*HiSymbolTable());
}

int CELFObj::address_kind() {
    return generics_->Is64() ? 2 : 1;
}

// 1 for big-endian data, 0 for little-endian data and also when there is no header to look at.
int CELFObj::endian() {
    const auto* ident = static_cast<const unsigned char*>(generics_->Header());
    return ident != nullptr && ident[ELFDefinitions::EI_DATA] == ELFDefinitions::ELFDATA2MSB ? 1
                                                                                             : 0;
}

bool CELFObj::IsELF64() {
    return generics_->Is64();
}

bool CELFObj::is_mips() const {
    return is_mips_machine(machine_);
}

// Uses nothing but the machine number and a raw-file option, so it can be called while the section
// table is being made; SectionTable passes its result to the new table.
int CELFObj::ProcessorFamily() {
    switch (machine_) {
    case 3:
    case 62:
        return 6;
    case 8:
    case 10:
    case 249:
    case 21047:
        return 5;
    case 40:
        return 2;
    case 95:
    case machine_korva_overlay_a:
    case machine_korva_overlay_b:
        return 3;
    case 52445:
    case 52446:
    case 52447:
        return 4;
    default:
        return RawFile()->Permits(raw_option_linked_image) ? 8 : 0;
    }
}

int CELFObj::ABI() {
    if (is_classic_mips(machine_)) {
        // The ABI field in bits 12 to 15 decides first; the other flags count only when it holds
        // none of these four values. Flags 0x70001000 give 1, 0x60000020 give 3, 0xa0000000 give 4
        // and 0x70000000 give 9.
        switch (flags_ & 0xf000u) {
        case 0x1000:
            return 1;
        case 0x2000:
            return 2;
        case 0x3000:
            return 5;
        case 0x4000:
            return 6;
        default:
            if (flags_ & 0x20u)
                return 3;
            return (flags_ & 0xf0000000u) == 0xa0000000u ? 4 : 9;
        }
    }
    if (machine_ == 95 || machine_ == machine_korva_overlay_a ||
        machine_ == machine_korva_overlay_b)
        return 0;
    // Follows from the architecture: a 32-bit file with no flags has architecture 12 and so ABI 7.
    // Any other architecture, the unknown 0 included, gives 8.
    if (is_nanomips(machine_))
        return Architecture() == 12 ? 7 : 8;
    return 9;
}

// For machines other than MIPS this is 0 even when the data is big-endian; endian() tells the real
// order.
int CELFObj::ArchitectureEndian() {
    return is_mips() ? endian() : 0;
}

int CELFObj::Architecture() {
    const std::uint32_t field = flags_ >> 28;
    if (is_classic_mips(machine_)) {
        // The top four flag bits count from zero and the answers from one, with 0 kept for
        // unknown: flags 0x50000000 give field 5 and answer 6, and fields 0xd to 0xf give 0.
        if (field <= 0xa)
            return static_cast<int>(field) + 1;
        if (field == 0xb)
            return 12;
        return field == 0xc ? 13 : 0;
    }
    if (is_nanomips(machine_)) {
        switch (field) {
        case 0:
            // Field 0 does not name an architecture here, so the address size picks between the
            // two.
            return address_kind() == 1 ? 12 : 13;
        case 1:
        case 0xb:
            return 12;
        case 2:
        case 0xc:
            return 13;
        default:
            return 0;
        }
    }
    if (machine_ >= 52445 && machine_ <= 52447)
        return static_cast<int>(machine_ - 52444);
    return 0;
}

// On false, ases is left as it was. The index is validated before Entry is asked for it, and the
// size test makes sure that the four bytes at offset 12 lie within the contents.
bool CELFObj::abi_flags_ases(std::uint32_t& ases) {
    auto* elf = dynamic_cast<CELFSectionTable*>(SectionTable());
    if (elf == nullptr)
        return false;
    const std::int64_t index = elf->MipsAbiFlagsSegment();
    if (index < 0 || !elf->IsValidIndex(static_cast<std::uint64_t>(index)))
        return false;
    const SectionInfo* entry = elf->Entry(static_cast<std::uint64_t>(index));
    // Only a whole record is read: a shorter segment counts as none.
    if (entry == nullptr || entry->contents.empty() ||
        entry->contents.size < static_cast<std::uint64_t>(elf_obj_abi_flags_size))
        return false;
    // Copied bytewise, since the contents need not be aligned for a 32-bit read.
    std::memcpy(&ases, entry->contents.data.get() + elf_obj_ases_offset, sizeof(ases));
    if (generics_->IsSwapped())
        ases = swapped_word(ases);
    return true;
}

int CELFObj::ArchitectureASE() {
    std::uint32_t ases = 0;
    if (is_classic_mips(machine_)) {
        // Without a whole ABI-flags record the header flags are the source; with one they are
        // ignored, even if the record's word is zero.
        if (!abi_flags_ases(ases)) {
            int answer = 0;
            if (flags_ & 0x02000000u)
                answer |= 0x2;
            if (flags_ & 0x04000000u)
                answer |= 0x4;
            if (flags_ & 0x08000000u)
                answer |= 0x8;
            return answer;
        }
        // Any of the bits 0x1, 0x2 and 0x10 gives the single answer bit 0x10, and the table below
        // translates the others. An ases word of 0x602 gives 0x10, 0x100 and 0x4, together 0x114.
        // Bits without a row are dropped.
        int answer = (ases & 0x13u) != 0 ? 0x10 : 0;
        static const std::uint32_t map[][2] = {{0x20, 0x20},   {0x40, 0x40}, {0x80, 0x80},
                                               {0x200, 0x100}, {0x400, 0x4}, {0x800, 0x2}};
        for (const auto& row : map)
            if (ases & row[0])
                answer |= static_cast<int>(row[1]);
        return answer;
    }
    if (is_nanomips(machine_)) {
        if (!abi_flags_ases(ases))
            return 0x1;
        // Bit 0x1 is set with or without a record. An ases word of 0x243 gives 0x1, 0x10, 0x40 and
        // 0x100, together 0x151.
        int answer = 0x1;
        if (ases & 0x3u)
            answer |= 0x10;
        if (ases & 0x40u)
            answer |= 0x40;
        if (ases & 0x200u)
            answer |= 0x100;
        return answer;
    }
    return 0;
}

// For a MIPS file this loads the section table, and with it the overlay map, because the
// extensions are read from a segment.
ObjFileDescription CELFObj::Information() {
    ObjFileDescription d;
    d.address_kind = address_kind();
    d.word = 2;
    d.family = ProcessorFamily();
    d.abi = ABI();
    d.byte_order = ArchitectureEndian();
    d.architecture = Architecture();
    d.extensions = ArchitectureASE();
    d.load_addresses_match = false;
    return d;
}

// A non-zero OS/ABI byte settles the answer. Zero, or a missing header, leaves it to the machine
// number, so a file of machine 62 with a zero byte gives 2.
int CELFObj::TargetOperatingSystem() {
    const auto* ident = static_cast<const unsigned char*>(generics_->Header());
    const unsigned char osabi = ident != nullptr ? ident[ELFDefinitions::EI_OSABI] : 0;
    if (osabi == 3)
        return 1;
    if (osabi == 255)
        return 0;
    if (osabi != 0)
        return 2;
    if (machine_ == 95)
        return 1;
    if (machine_ == machine_korva_overlay_b || (machine_ >= 52445 && machine_ <= 52447))
        return 0;
    return 2;
}

bool CELFObj::IsAnOverlay() {
    return (machine_ == machine_korva_overlay_a || machine_ == machine_korva_overlay_b) &&
           generics_->HeaderType() == elf_obj_overlay_type;
}

// The machine is tested first because flag bits differ in meaning between machines: in a MIPS file
// this bit belongs to the architecture field.
bool CELFObj::HasVantleCode() const {
    return machine_ == machine_korva_overlay_a && (flags_ & 0x10000000u) != 0;
}

bool CELFObj::HasELFLoSymbolTable() const {
    return linkage_built_ && linkage_from_file_;
}

void CELFObj::RelocateDebugInfo() {
    // The linkage table comes first, since the callback below looks up symbols in it by their
    // index.
    symbols::CLoSymbolTable* linkage = LoSymbolTable();
    auto* elf = dynamic_cast<CELFSectionTable*>(SectionTable());
    if (linkage == nullptr || elf == nullptr)
        return;
    const CSymbolTableMaker& tables = *tables_;
    elf->ApplyDebugRelocations([&tables, linkage](std::uint64_t index) {
        return tables.ELFSymbolRecord(*linkage, index);
    });
}

std::string CELFObj::LoaderName() {
    auto* table = dynamic_cast<CELFSectionTable*>(SectionTable());
    const std::int64_t index = table != nullptr ? table->IndexOfName(".interp") : -1;
    // A missing table gives index -1 and ends here, so table is not null in the calls below.
    // Section 0 counts as not found.
    if (index <= 0 || !table->IsValidIndex(static_cast<std::uint64_t>(index)))
        return std::string();
    // A section without bytes in the file (NOBITS) names no loader.
    const auto* bytes =
        reinterpret_cast<const char*>(table->ContentsPtrAt(static_cast<std::uint64_t>(index)));
    const std::int32_t size = table->SizeAt(static_cast<std::uint64_t>(index));
    if (bytes == nullptr || size <= 0)
        return std::string();
    // The text ends at its terminating zero, or at the end of the section.
    const void* zero = std::memchr(bytes, 0, static_cast<std::size_t>(size));
    return std::string(bytes, zero ? static_cast<const char*>(zero) - bytes
                                   : static_cast<std::ptrdiff_t>(size));
}

std::uint64_t CELFObj::EntryPointImpl() {
    return IsExecutable() ? generics_->HeaderEntry() : 0;
}

std::uint64_t CELFObj::StartAddressImpl() {
    return SectionTable()->LowestAddress();
}

std::uint64_t CELFObj::EndAddressImpl() {
    return SectionTable()->EndAddress();
}

int CELFObj::InstructionModeImpl(std::uint64_t address) {
    if (ProcessorFamily() != 5)
        return 0;
    // Called for its effect: reading the linkage table records the code ranges used below.
    // Compressed code is tried first and so wins where ranges overlap; an address in neither gives
    // 0.
    LoSymbolTable();
    if (compressed_code_.Contains(address))
        return 1;
    return other_code_.Contains(address) ? 2 : 0;
}

void CELFObj::SetDisplaySymbolDIEMap(std::uint64_t offset, bool add) {
    if (add) {
        // The inner call takes the other branch, so the recursion ends after one level. It puts
        // the settings in their starting state before the offset is appended.
        SetDisplaySymbolDIEMap(0, false);
        Settings()->symbol_die_offsets.push_back(offset);
    } else {
        SetDisplaySymbolMap(offset);
    }
    Settings()->display_symbol_die_map = true;
}

void CELFObj::SetDisplaySymbolDIEMap(const std::vector<std::uint64_t>& offsets, bool follow) {
    // The reset comes before the assignments, since it would otherwise act on the values set here.
    SetDisplaySymbolDIEMap(0, false);
    setting_s& s = *Settings();
    s.symbol_die_offsets = offsets;
    s.follow_ref_chain = follow;
    s.die_map_for_all_symbols = false;
}

void CELFObj::SetDisplayFileSymbolsDIEMap() {
    // The reset also turns display_symbol_die_map on, so both display settings are on afterwards.
    SetDisplaySymbolDIEMap(0, false);
    Settings()->die_map_for_all_symbols = false;
    Settings()->display_file_symbols_die_map = true;
}

CObjFile* CreateELFObj(std::shared_ptr<CRawFile> raw, CObjFileMux& mux) {
    if (!raw)
        return nullptr;
    std::shared_ptr<CELFGenericsBase> generics = ReadELFIdentification(*raw, mux);
    std::uint32_t machine = 0;
    if (!generics || !ReadELFHeaders(*raw, mux, *generics, machine))
        return nullptr;
    // Made with new and returned as a plain pointer, so the receiver has to take ownership.
    auto* file = new CELFObj(raw, generics, mux, machine);
    file->SetExecutable(generics->IsExecutable());
    file->SetMachine(static_cast<int>(machine));
    if (file->OperatingMode() == 1 && mux.DisplayElfHeader()) {
        std::ostream& out = ObjFileDebug::DebugStream();
        // Header() is untyped; the cast must match the file's class, as the two header structures
        // differ in layout.
        if (generics->Is64())
            ELFDefinitions::Print(
                out, *static_cast<const ELFDefinitions::Elf64_EHdr*>(generics->Header()));
        else
            ELFDefinitions::Print(
                out, *static_cast<const ELFDefinitions::Elf32_EHdr*>(generics->Header()));
        out << '\n';
    }
    return file;
}

void InstallELFObjCreator() {
    SetELFObjCreator(CreateELFObj);
}
