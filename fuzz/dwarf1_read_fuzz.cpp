// The build of a version 1 reader over any ".debug" and ".line": a MIPS program made in memory
// of a ".text" and a ".data" at the board's addresses and the two sections, all from the input,
// loaded into a multiplexer with the DWARF readers and its tables built by the whole run of
// passes and the load's completion. The entries read from ".debug" each lie past the one before
// (every entry is read once). Then the queries of every reader version over every entry (the
// location, scope, source and label searches, the look-ups, the lists; dwarf_reader_walks.h),
// the version 1 type answers of each, the symbols of every scope (with every entry as a
// candidate) and the code scopes collected from every scope entry afresh, and each entry's dump
// line and its raw entry's dump written to a stream that keeps nothing.
//
// The input: a flag byte (bit 0: big-endian), the sizes of ".debug" and ".line" (4 bytes each,
// little-endian), then ".debug", ".line" and ".text" one after another.

#include "fuzz/dwarf_reader_walks.h"
#include "fuzz/loaded_program.h"

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/tests/support/dwarf1_program_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kFuzzTextAddress = 0x80001000u;
constexpr std::uint32_t kFuzzDataAddress = 0x80002000u;
constexpr std::size_t kFuzzDataSize = 0x100;

std::vector<std::uint8_t> fuzz_part(const std::string& rest, std::size_t& at, std::size_t size) {
    const std::size_t from = std::min(at, rest.size());
    const std::size_t to = std::min(rest.size(), from + size);
    at = to;
    return std::vector<std::uint8_t>(rest.begin() + static_cast<std::ptrdiff_t>(from),
                                     rest.begin() + static_cast<std::ptrdiff_t>(to));
}

// The version 1 type and scope answers of every entry: the type the entry's type index denotes
// and the one a level down, the element count and element type, the class scope of a member.
void ask_version1_types(symbols::CDWARF1& reader) {
    const std::size_t count = reader.Entries().size();
    for (std::size_t i = 0; i < count; ++i) {
        const symbols::CDWARFEntry& e = *reader.Entries().At(i);
        const std::uint64_t index = reader.MakeTypeIndex(&e, 30, 0);
        for (const std::uint64_t v : {index, index | 1}) {
            reader.TypeIndexOf(v);
            reader.ElementCountOfIndex(v);
            reader.ElementTypeIndex(v);
        }
        reader.MemberScopeHandle(e);
    }
}

// The scope kind of an entry that opens a scope; -1 for another entry.
int fuzz_scope_kind(const symbols::CDWARFEntry& e) {
    using E = symbols::CDWARFEntry;
    using R = symbols::CDWARF1;
    static const std::pair<int, int> kinds[] = {{E::ek_src_file, R::sc_file},
                                                {E::ek_func, R::sc_func},
                                                {E::ek_lexblk, R::sc_block},
                                                {E::ek_tag, R::sc_class}};
    for (const auto& [symbol_kind, scope_kind] : kinds)
        if (e.symbol_kind == symbol_kind)
            return scope_kind;
    return -1;
}

// How many scopes the symbol collection asks, and how many candidates each gets at most.
constexpr std::size_t kFuzzMostScopesAsked = 512;
constexpr std::size_t kFuzzMostCandidates = 2048;

// The symbols of every scope entry, every entry a candidate; then the scopes with code, taken
// afresh from every scope entry as the line stages take them.
void ask_version1_scopes(symbols::CDWARF1& reader) {
    CObjFileMux* mux =
        reader.OwningObjFile() == nullptr ? nullptr : reader.OwningObjFile()->OwningMux();
    if (mux == nullptr)
        return;
    symbols::NameIndex::Numbers candidates;
    const std::size_t count = reader.Entries().size();
    for (std::size_t i = 0; i < count && i < kFuzzMostCandidates; ++i)
        candidates.Insert(static_cast<std::uint32_t>(i));
    std::vector<std::uint32_t> scopes;
    for (std::size_t i = 0; i < count; ++i) {
        const symbols::CDWARFEntry& e = *reader.Entries().At(i);
        const int kind = fuzz_scope_kind(e);
        if (kind < 0 || e.IsSynthetic())
            continue;
        scopes.push_back(static_cast<std::uint32_t>(i));
        if (scopes.size() > kFuzzMostScopesAsked)
            continue;
        symbols::CDWARF1::ScopedSymbols found;
        const auto scope = reader.MakeHiScopeHandle(*mux, &e, kind);
        if (!reader.IsABadHandle(scope))
            reader.CollectScopeSymbols(scope, e.name, candidates, found, -2);
        for (const auto& pair : found)
            fuzz::check(!reader.IsABadHandle(pair.second), "a scope's symbol without a handle");
    }
    const bool building = reader.CommonState() != nullptr;
    if (!building)
        reader.ResetTempState();
    for (const std::uint32_t index : scopes)
        reader.CommonState()->scopes.Insert(index);
    reader.CollectAddressScopes();
    if (!building)
        reader.ReleaseTempState();
}

void dump_every_entry(symbols::CDWARF1& reader) {
    fuzz::null_buffer buffer;
    std::ostream out(&buffer);
    const auto extras = reader.CreateDIEExtras();
    for (const symbols::CDWARFEntry& e : reader.Entries()) {
        symbols::CDWARF::MakeEntryWriter(e, 0xFFFFFFFFu)(out);
        if (e.IsSynthetic())
            continue;
        reader.DIEReader().Seek(e.offset);
        symbols::CDWARF::MakeDIEWriter(reader.DIEReader(), extras, 2)(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const bool big_endian = (in.byte() & 1) != 0;
    const std::uint32_t debug_size = in.word();
    const std::uint32_t line_size = in.word();
    const std::string rest = in.rest();
    std::size_t at = 0;
    dwarf_testing::ImageSection debug{".debug", 0, false, false, false, {}};
    debug.bytes = fuzz_part(rest, at, debug_size);
    dwarf_testing::ImageSection line{".line", 0, false, false, false, {}};
    line.bytes = fuzz_part(rest, at, line_size);
    dwarf_testing::ImageSection text{".text", kFuzzTextAddress, true, true, false, {}};
    text.bytes = fuzz_part(rest, at, rest.size());
    if (text.bytes.empty())
        text.bytes.assign(4, 0);
    dwarf_testing::ImageSection program_data{".data", kFuzzDataAddress, true, false, true, {}};
    program_data.bytes.assign(kFuzzDataSize, 0);
    const auto image = std::make_shared<const RawFileBytes>(
        dwarf_testing::Dwarf1ProgramImage(big_endian, {text, program_data, debug, line}));

    fuzz::loaded_program program(image, symbols::DwarfTableMaker(), 0);
    if (program.file == nullptr)
        return 0;
    auto* table = dynamic_cast<symbols::CDWARF*>(program.file->HiSymbolTable());
    symbols::CDWARF1* reader = table == nullptr ? nullptr : table->AsDWARF1();
    if (reader == nullptr)
        return 0;
    fuzz::dwarf_walks::build_whole(*reader);
    std::uint32_t last = 0;
    bool first = true;
    for (const symbols::CDWARFEntry& e : reader->Entries()) {
        if (e.IsSynthetic())
            continue;
        fuzz::check(first || e.offset > last, "an entry of .debug read again");
        first = false;
        last = e.offset;
    }
    try {
        fuzz::dwarf_walks::ask_everything(*reader);
        ask_version1_types(*reader);
        ask_version1_scopes(*reader);
        dump_every_entry(*reader);
    } catch (const ObjFile::processing_aborted&) {
    }
    return 0;
}
