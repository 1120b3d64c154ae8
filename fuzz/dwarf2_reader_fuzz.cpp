// The reader of DWARF 2 to 5 over any bytes as an ELF program file: the file loaded into a
// multiplexer with the DWARF readers, its debug table made; then every section the reader reads
// described (a descriptor never pairs a size with missing bytes, nor bytes with a size the
// section table does not give), the reader's first producer set (a byte-order conflict ends the
// build as an abort), the line reader's units read as the build would, the stage counts asked,
// and the build finished. The image is exactly as large as the input, so that the address
// sanitizer sees any read beyond it.

#include "fuzz/fuzz_input.h"
#include "fuzz/loaded_program.h"

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const char* const dwarf2_reader_fuzz_sections[] = {
    ".debug_info",        ".debug_abbrev",   ".debug_str",
    ".debug_str_offsets", ".debug_addr",     ".debug_ranges",
    ".debug_rnglists",    ".debug_loc",      ".debug_loclists",
    ".debug_line",        ".debug_line_str", ".debug_frame",
    ".eh_frame",          ".debug",          ""};

void check_descriptor(const symbols::DebugSectionInfo& d, CELFSectionTable& sections) {
    fuzz::check((d.data == nullptr) == (d.size == 0), "a size beside missing bytes");
    fuzz::check((d.name == nullptr) == (d.data == nullptr), "a name beside missing bytes");
    if (d.name == nullptr) {
        fuzz::check(d.big_endian + d.elf64 + d.korva == 0, "flags of an absent section");
        return;
    }
    const std::int64_t index = sections.IndexOfName(d.name);
    fuzz::check(index > 0, "a descriptor of a section the table does not name");
    const SectionInfo* entry = sections.Entry(static_cast<std::uint64_t>(index));
    fuzz::check(entry != nullptr && entry->size == d.size, "a size the table does not give");
    volatile std::uint8_t sink = d.data[0];
    sink = static_cast<std::uint8_t>(sink + d.data[d.size - 1]);
}

void read_lines(symbols::CDWARF2& reader) {
    symbols::CDWARF2Lines* lines = reader.LineReader();
    if (lines == nullptr)
        return;
    lines->BeginLines(1, 0);
    std::uint32_t key = 0;
    for (const auto& unit : lines->Raw().Units()) {
        // Keys as the units' offsets would be; at most a few hundred units of a small input.
        key += 0x10;
        lines->SetCompilationDirectory("/build");
        if (!lines->ProcessUnit(unit.first, key, "unit.c", symbols::CDWARF2Lines::kNoOverlayKey))
            continue;
        while (lines->MoreSourceFiles())
            lines->CurrentFileName();
        reader.HasSourceFile(key, 0);
    }
    lines->BeginLines(1, 1);
    while (lines->MoreLECs())
        while (lines->NextLine())
            lines->LineAddress();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::loaded_program program(std::make_shared<const RawFileBytes>(data, data + size),
                                 symbols::DwarfTableMaker(), 2);
    CELFObj* file = program.file;
    if (file == nullptr)
        return 0;
    try {
        auto* table = dynamic_cast<symbols::CDWARF*>(file->HiSymbolTable());
        auto* sections = dynamic_cast<CELFSectionTable*>(file->SectionTable());
        if (sections == nullptr)
            return 0;
        for (const char* name : dwarf2_reader_fuzz_sections)
            check_descriptor(symbols::DescribeDebugSection(*file, name), *sections);
        symbols::CDWARF2* reader = table == nullptr ? nullptr : table->AsDWARF2();
        if (reader == nullptr)
            return 0;
        fuzz::check(reader->EntryDecoder() != nullptr, "a reader without its decoder");
        check_descriptor(reader->EntryDecoder()->RangeSection(), *sections);
        check_descriptor(reader->EntryDecoder()->LocationSection(), *sections);
        check_descriptor(reader->LineSection(), *sections);
        reader->ResetTempState();
        reader->SetProducer(1);
        read_lines(*reader);
        std::int64_t step = 0;
        reader->LineTableCount(step);
        fuzz::check(step >= 1, "a line stage without a step");
        reader->FunctionRecordCount(step);
        reader->FinishBuild();
        fuzz::check(reader->RangeLists() == nullptr, "a range reader kept past the build");
        reader->ReleaseLineReader();
        fuzz::check(!reader->HasSourceFile(0x10, 0), "a source file without a line reader");
    } catch (const ObjFile::processing_aborted&) {
        // A load the file's tables end, as the object file's reporter does.
    }
    return 0;
}
