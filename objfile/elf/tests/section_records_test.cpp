// The section and program-header records of gcc-built MIPS programs against readelf's view of
// the same files, run at test time: 32 and 64 bit, both byte orders, a static and a dynamic
// Linux program.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::ReadelfSection;
using objfile_testing::ReadelfSegment;

struct Readelf {
    std::vector<ReadelfSection> sections;
    std::vector<ReadelfSegment> segments;
};

Readelf RunReadelf(const std::string& path) {
    const std::string output = test_support::shell_output("readelf -S -l -W " + path);
    return {objfile_testing::ReadelfSections(output), objfile_testing::ReadelfSegments(output)};
}

const char* FixturePath(const std::string& name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (name == f.name)
            return f.path;
    return nullptr;
}

// A program of one ELF file, its section table reached inside an operation of the multiplexer.
struct Program {
    explicit Program(const std::string& path) : mux(CObjFileMux::Create(&manager, 0, 0)) {
        const std::uint32_t owner =
            mux->LoadRawFile(
                   std::make_shared<CRawFileOnDisk>(path, std::filesystem::file_size(path), 1), 0)
                .second;
        file = owner != 0 ? mux->FileOfOwner(owner)->AsELFObj() : nullptr;
        if (file == nullptr)
            return;
        context = std::make_unique<CObjFileMuxContext>(*mux, "SectionRecords");
        table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
    CELFSectionTable* table = nullptr;
};

std::uint8_t AttributesOf(const std::string& flags) {
    std::uint8_t a = 0;
    if (flags.find('W') != std::string::npos)
        a |= section_writable;
    if (flags.find('A') != std::string::npos)
        a |= section_allocated;
    if (flags.find('X') != std::string::npos)
        a |= section_executable;
    return a;
}

std::string PrintOf(const CELFSectionTable& t, const SectionInfo& record) {
    const ELFStringTable names = t.SectionNames();
    std::ostringstream out;
    record.Print(out, names.bytes, names.size);
    return out.str();
}

const char* const kPrograms[] = {"o32_be", "o32_le",     "n64_be",
                                 "n64_le", "dynamic_be", "board_compute_linux_be"};

TEST(SectionRecords, EveryRecordMatchesReadelf) {
    for (const char* name : kPrograms) {
        SCOPED_TRACE(name);
        const char* path = FixturePath(name);
        ASSERT_NE(path, nullptr);
        Program p(path);
        ASSERT_NE(p.table, nullptr) << p.mux->ErrorText();
        const CELFSectionTable& t = *p.table;
        const Readelf r = RunReadelf(path);
        ASSERT_FALSE(r.sections.empty());
        ASSERT_FALSE(r.segments.empty());
        ASSERT_EQ(t.FirstSegmentIndex(), r.sections.size() + 1);
        for (const ReadelfSection& s : r.sections) {
            SCOPED_TRACE(s.name);
            const SectionInfo& e = *t.Entry(s.index);
            EXPECT_STREQ(e.Name(), s.name.c_str());
            EXPECT_EQ(e.Attributes(), AttributesOf(s.flags));
            EXPECT_EQ(e.Addr(), s.addr);
            EXPECT_EQ(e.load_address, 0u);
            EXPECT_EQ(e.Size(), static_cast<std::uint32_t>(s.size));
            EXPECT_EQ(e.MemorySize(), s.size);
            EXPECT_EQ(e.DataOffset(), s.offset);
            EXPECT_EQ(e.alignment, s.align == 0 ? 1 : s.align);
            if (s.type == "REL" || s.type == "RELA") {
                EXPECT_EQ(e.Type(), section_relocations);
                EXPECT_EQ(e.entry_size, s.entsize);
                EXPECT_EQ(t.Entry(s.info)->relocation_index, static_cast<std::int32_t>(s.index));
            }
            if (s.type == "SYMTAB" || s.type == "DYNSYM") {
                EXPECT_EQ(e.Type(), section_symboltable);
                EXPECT_EQ(e.element_count, s.size / s.entsize);
                EXPECT_EQ(e.link, static_cast<std::int32_t>(s.link));
            }
            if (s.type == "NOBITS")
                EXPECT_EQ(e.Type(), section_uninitialised);
            if (s.type == "STRTAB")
                EXPECT_EQ(e.Type(), section_stringtable);
            const bool interpreter = s.name == ".interp";
            if (interpreter)
                EXPECT_EQ(e.Type(), section_interpreter);
            else if (s.type == "PROGBITS" && s.flags.find('A') != std::string::npos)
                EXPECT_EQ(e.Type(), s.size == 0 ? section_uninitialised : section_standard);
            // Loadable: code and data that occupy the file, never a header record.
            const bool memory =
                s.type == "NOBITS" || s.type == "DYNAMIC" ||
                (s.type == "PROGBITS" && !interpreter && s.flags.find('A') != std::string::npos);
            if (memory || s.type == "STRTAB" || s.type == "SYMTAB" || s.type == "REL") {
                EXPECT_EQ(e.IsLoadable(), memory && s.size != 0);
                EXPECT_EQ(e.IsInLayout(false, false, 8),
                          memory && s.type != "DYNAMIC" && s.size != 0);
            }
            EXPECT_FALSE(e.IsOverlay());
            EXPECT_EQ(e.OverlayAreaID(), static_cast<std::int64_t>(0x80000000));
            EXPECT_EQ(e.LayoutOverlayAreaID(), -1);
        }
        for (std::size_t j = 0; j < r.segments.size(); ++j) {
            const ReadelfSegment& g = r.segments[j];
            SCOPED_TRACE(g.type);
            const SectionInfo& e = *t.Entry(t.FirstSegmentIndex() + j);
            EXPECT_STREQ(e.Name(), "");
            EXPECT_EQ(e.Addr(), g.vaddr);
            EXPECT_EQ(e.load_address, g.paddr);
            EXPECT_EQ(e.Size(), g.filesz);
            EXPECT_EQ(e.MemorySize(), g.memsz);
            EXPECT_EQ(e.DataOffset(), g.offset);
            EXPECT_EQ(e.alignment, g.align);
            std::uint8_t attributes = section_s;
            if (g.type == "LOAD") {
                attributes |= section_allocated;
                if (g.flags[2] == 'E')
                    attributes |= section_executable;
                if (g.flags[1] == 'W')
                    attributes |= section_writable;
                EXPECT_EQ(e.IsInLayout(false, false, 8), g.memsz != 0);
                EXPECT_EQ(e.Attributes(), attributes);
            } else if (g.type != "DYNAMIC" && g.type != "INTERP" && g.type != "PHDR") {
                EXPECT_EQ(e.Attributes(), attributes);
                EXPECT_FALSE(e.IsInLayout(false, false, 8));
            }
            // A header record is never loadable itself.
            EXPECT_FALSE(e.IsLoadable());
        }
    }
}

// Whole lines of one program, the numbers taken from readelf.
TEST(SectionRecords, PrintLinesOfAProgram) {
    const char* path = FixturePath("o32_be");
    ASSERT_NE(path, nullptr);
    Program p(path);
    ASSERT_NE(p.table, nullptr);
    const Readelf r = RunReadelf(path);
    const auto section = [&](const std::string& name) -> const ReadelfSection& {
        for (const ReadelfSection& s : r.sections)
            if (s.name == name)
                return s;
        throw std::runtime_error("no section " + name);
    };
    char buffer[512];
    struct Case {
        const char* name;
        const char* format;
    };
    const Case cases[] = {
        {".text", "SInfo: .text                                    standard        ax     "
                  " Str/Sym/Rel:  0 Addr:%08llx Sz:%08llx MSz:%08llx FOfs:%08llx f"},
        {".symtab", "SInfo: .symtab                                  symboltable     none   "
                    " Str/Sym/Rel:  0 Addr:%08llx Sz:%08llx MSz:%08llx FOfs:%08llx f"},
        {".shstrtab", "SInfo: .shstrtab                                stringtable     none   "
                      " Str/Sym/Rel:  0 Addr:%08llx Sz:%08llx MSz:%08llx FOfs:%08llx f"},
    };
    for (const Case& c : cases) {
        const ReadelfSection& s = section(c.name);
        std::snprintf(buffer, sizeof buffer, c.format, static_cast<unsigned long long>(s.addr),
                      static_cast<unsigned long long>(s.size),
                      static_cast<unsigned long long>(s.size),
                      static_cast<unsigned long long>(s.offset));
        const SectionInfo& e = *p.table->Entry(s.index);
        const std::string line = PrintOf(*p.table, e);
        // The links the overlay analysis sets depend on the layout; the rest is fixed.
        EXPECT_EQ(line.substr(0, line.find(" Sec:")), buffer) << c.name;
        EXPECT_EQ(line.substr(line.find(" ASpace")), " ASpaceRam      ") << c.name;
    }
    const ReadelfSegment& load = r.segments.front();
    std::snprintf(
        buffer, sizeof buffer,
        "SInfo:  %-15s %-7s Str/Sym/Rel:  0 Addr:%08llx PAddr:%08llx Sz:%08llx "
        "MSz:%08llx FOfs:%08llx f",
        load.type == "LOAD" ? "standard" : "invalid", load.type == "LOAD" ? "" : "s",
        static_cast<unsigned long long>(load.vaddr), static_cast<unsigned long long>(load.paddr),
        static_cast<unsigned long long>(load.filesz), static_cast<unsigned long long>(load.memsz),
        static_cast<unsigned long long>(load.offset));
    const std::string line = PrintOf(*p.table, *p.table->Entry(p.table->FirstSegmentIndex()));
    EXPECT_EQ(
        line.substr(line.find(" Str/Sym/Rel"), line.find(" Sec:") - line.find(" Str/Sym/Rel")),
        std::string(buffer).substr(std::string(buffer).find(" Str/Sym/Rel")))
        << line;
}

// Names are read only inside the section-name table; an offset it does not reach prints as its
// number, and an overlay record shows its area and overlay.
TEST(SectionRecords, PrintOfNamesAtAndBeyondTheTableEnd) {
    SectionInfo e;
    e.type = section_standard;
    e.attributes = section_allocated;
    const char names[] = "\0.text\0.dat"; // The last name has no zero inside the table.
    const std::uint64_t size = sizeof names - 1;
    struct Case {
        std::uint32_t offset;
        std::uint64_t size;
        std::string shown;
    };
    const Case cases[] = {
        {1, size, ".text"},     {7, size, ".dat"},   {7, 9, ".d"},
        {20, size, "00000014"}, {20, 0, "00000014"}, {1, 0, "00000001"},
    };
    for (const Case& c : cases) {
        e.name_offset = c.offset;
        e.name = nullptr;
        std::ostringstream out;
        e.Print(out, names, c.size);
        std::string expected = c.shown;
        expected.resize(40, ' ');
        EXPECT_EQ(out.str().substr(0, 7 + 40), "SInfo: " + expected) << c.offset << "/" << c.size;
    }
    e.name_offset = 1;
    e.overlay = 1;
    e.overlay_area = 1;
    e.overlay_id = 3;
    std::ostringstream out;
    e.Print(out, names, size);
    EXPECT_NE(out.str().find(" t (01, 03) Sec:"), std::string::npos) << out.str();
}

// A name matches a special row when the row's name is followed by its end or by "."; the rows
// of longer names are tried first.
TEST(SectionRecords, SpecialNamesMatchWholeOrDottedPrefixes) {
    test_support::scratch_directory dir;
    const std::string data = dir.path() + "data.bin";
    const std::string out = dir.path() + "added.elf";
    test_support::shell_output("printf 'contents' > " + data);
    test_support::shell_output(
        std::string("mips-linux-gnu-objcopy") + " --add-section .debug_line.x=" + data +
        " --add-section .debugx=" + data + " --add-section .debug_aranges.x=" + data +
        " --add-section .debug_arangesx=" + data + " " + FixturePath("o32_be") + " " + out);
    Program p(out);
    ASSERT_NE(p.table, nullptr) << p.mux->ErrorText();
    CELFSectionTable& t = *p.table;
    const Readelf r = RunReadelf(out);
    struct Case {
        const char* name;
        int type;
        bool kept;
    };
    const Case cases[] = {
        {".debug_line.x", section_debuginfo, true},
        {".debugx", section_information, true},
        // The row of .debug_aranges drops its contents; a name that only begins with it is no
        // such section.
        {".debug_aranges.x", section_debuginfo, false},
        // objcopy types it as MIPS DWARF, a processor type that only a debug row makes debug
        // information.
        {".debug_arangesx", section_invalid, true},
    };
    for (const Case& c : cases) {
        const std::int64_t index = t.IndexOfName(c.name);
        ASSERT_GT(index, 0) << c.name;
        bool listed = false;
        for (const ReadelfSection& s : r.sections)
            listed = listed || (s.name == c.name && s.index == static_cast<std::uint64_t>(index));
        EXPECT_TRUE(listed) << c.name;
        EXPECT_EQ(t.Entry(index)->Type(), c.type) << c.name;
        const CELFSectionTable::H h = t.HandleAt(*p.mux, static_cast<std::uint64_t>(index));
        EXPECT_EQ(t.GetContentsPtr(h) != nullptr, c.kept) << c.name;
    }
}

} // namespace
