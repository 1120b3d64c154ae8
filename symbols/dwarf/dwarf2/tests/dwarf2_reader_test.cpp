// The reader of DWARF 2 to 5 over every fixture program: the sections it describes equal
// readelf's view of them (bytes too, where no relocation changes them), the entry decoder gets
// the DWARF 5 range and location lists over the older ones, the line reader is made over
// .debug_line unless the file is read without source lines, and the counts of the build's
// stages, the byte-order check and the end of the build behave as the build relies on; the
// decoder reads the first entry as llvm-dwarfdump does and the call-frame tables give readelf's
// CFA at each function's start.

#include "symbols/dwarf/dwarf2/dwarf2_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/lines/dwarf2_line_site.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CDWARF2;
using symbols::DebugSectionInfo;

// A program loaded with the DWARF readers, its tables reached inside an operation of the
// multiplexer.
// A loaded fixture program. Its load runs the reader's passes; a test that makes a reader of its
// own over the file loads it with a maker that reads no debug information.
struct Program {
    explicit Program(const std::string& path,
                     std::shared_ptr<const CSymbolTableMaker> maker = symbols::DwarfTableMaker())
        : manager(std::move(maker)), loaded(manager, 0, path) {
        if (loaded.main_owner != 0)
            file = loaded.mux->FileOfOwner(loaded.main_owner)->AsELFObj();
        if (file != nullptr)
            context = std::make_unique<CObjFileMuxContext>(*loaded.mux, "DWARF2Reader");
    }
    CDWARF2* Reader() {
        auto* table = dynamic_cast<symbols::CDWARF*>(loaded.mux->HiSymbolTableOf(file));
        return table == nullptr ? nullptr : table->AsDWARF2();
    }
    CObjFileManagerImpl manager;
    objfile_testing::LoadedProgram loaded;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

// Every fixture program: the ELF fixtures, the DWARF fixtures, the line fixtures and the symbol
// fixtures.
std::vector<std::string> FixturePrograms() {
    std::vector<std::string> paths;
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        paths.push_back(f.path);
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    for (std::string name, elf, walk; manifest >> name >> elf >> walk;)
        paths.push_back(elf);
    for (const std::string& path : dwarf_testing::LineAndSymbolFixturePrograms(
             XQ_LINE_FIXTURES, XQ_LINE_FIXTURES_DIR, XQ_SYMBOL_FIXTURES_DIR))
        paths.push_back(path);
    return paths;
}

std::string FixturePath(const char* name) {
    for (const std::string& path : FixturePrograms())
        if (std::filesystem::path(path).stem() == name)
            return path;
    return std::string();
}

// The sections as readelf lists them, by name.
std::map<std::string, objfile_testing::ReadelfSection> ReadelfSectionsOf(const std::string& path) {
    std::map<std::string, objfile_testing::ReadelfSection> sections;
    for (const auto& s : objfile_testing::ReadelfSections(
             test_support::shell_output(std::string(XQ_READELF) + " -S -W " + path)))
        sections.emplace(s.name, s);
    return sections;
}

std::string FileBytes(const std::string& path, std::uint64_t offset, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

bool ReadelfSaysBigEndian(const std::string& path) {
    return test_support::shell_output(std::string(XQ_READELF) + " -h " + path).find("big endian") !=
           std::string::npos;
}

bool ReadelfSaysELF64(const std::string& path) {
    return test_support::shell_output(std::string(XQ_READELF) + " -h " + path).find("ELF64") !=
           std::string::npos;
}

const char* const kDebugSections[] = {
    ".debug_info",     ".debug_abbrev",   ".debug_str", ".debug_str_offsets", ".debug_addr",
    ".debug_ranges",   ".debug_rnglists", ".debug_loc", ".debug_loclists",    ".debug_line",
    ".debug_line_str", ".debug_frame",    ".eh_frame",  ".debug_macinfo",     ".debug_macro",
    ".text",           ".no_such_section"};

// The descriptor readelf's view asks for: all zero for a section without contents; else the
// section's name and size, the file's byte order and class, and (when no relocation section
// names it) its bytes as they lie in the file.
void ExpectDescriptorIsReadelfs(const DebugSectionInfo& d, const std::string& name,
                                const std::map<std::string, objfile_testing::ReadelfSection>& view,
                                const std::string& path, bool big_endian, bool elf64) {
    SCOPED_TRACE(name);
    const auto s = view.find(name);
    if (s == view.end() || s->second.size == 0 || s->second.type == "NOBITS") {
        EXPECT_EQ(d.name, nullptr);
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.size, 0u);
        EXPECT_EQ(d.big_endian + d.elf64 + d.korva, 0);
        return;
    }
    ASSERT_NE(d.name, nullptr);
    EXPECT_EQ(std::string(d.name), name);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.size, s->second.size);
    EXPECT_EQ(d.big_endian, big_endian ? 1 : 0);
    EXPECT_EQ(d.elf64, elf64 ? 1 : 0);
    EXPECT_EQ(d.korva, 0); // MIPS and x86-64 machines
    if (view.count(".rel" + name) == 0 && view.count(".rela" + name) == 0)
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(d.data), d.size) ==
                    FileBytes(path, s->second.offset, s->second.size));
}

void ExpectSameDescriptor(const DebugSectionInfo& a, const DebugSectionInfo& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.big_endian, b.big_endian);
    EXPECT_EQ(a.elf64, b.elf64);
    EXPECT_EQ(a.korva, b.korva);
}

// The name when the program has the section with contents, else empty.
std::string PresentSectionName(const std::map<std::string, objfile_testing::ReadelfSection>& view,
                               const std::string& name) {
    const auto s = view.find(name);
    return s != view.end() && s->second.size != 0 ? name : std::string();
}

std::string NameOf(const DebugSectionInfo& d) {
    return d.name == nullptr ? std::string() : std::string(d.name);
}

TEST(DWARF2ReaderOfFixtures, EveryFileWithDebugInfoGetsTheReaderOverReadelfsSections) {
    int readers = 0;
    for (const std::string& path : FixturePrograms()) {
        SCOPED_TRACE(path);
        const auto view = ReadelfSectionsOf(path);
        Program program(path);
        ASSERT_NE(program.file, nullptr);
        CDWARF2* reader = program.Reader();
        const auto info = view.find(".debug_info");
        const bool has_info = info != view.end() && info->second.size != 0;
        ASSERT_EQ(reader != nullptr, has_info);
        if (reader == nullptr)
            continue;
        ++readers;
        const bool big_endian = ReadelfSaysBigEndian(path), elf64 = ReadelfSaysELF64(path);
        CObjFile& file = *program.file;
        for (const char* name : kDebugSections)
            ExpectDescriptorIsReadelfs(symbols::DescribeDebugSection(file, name), name, view, path,
                                       big_endian, elf64);

        // The entry decoder's records and descriptors are those of the file's sections.
        symbols::CDWARF2DIE* decoder = reader->EntryDecoder();
        ASSERT_NE(decoder, nullptr);
        const DebugSectionInfo info_d = symbols::DescribeDebugSection(file, ".debug_info");
        const DebugSectionInfo abbrev_d = symbols::DescribeDebugSection(file, ".debug_abbrev");
        const DebugSectionInfo str_d = symbols::DescribeDebugSection(file, ".debug_str");
        const DebugSectionInfo offsets_d =
            symbols::DescribeDebugSection(file, ".debug_str_offsets");
        const symbols::DebugInfoSections& records = decoder->InfoSections();
        EXPECT_EQ(records.big_endian, big_endian ? 1 : 0);
        EXPECT_EQ(records.elf64, elf64 ? 1 : 0);
        EXPECT_EQ(records.korva, 0);
        EXPECT_EQ(records.info, info_d.data);
        EXPECT_EQ(records.info_size, info->second.size);
        EXPECT_EQ(records.abbrev, abbrev_d.data);
        EXPECT_EQ(records.abbrev_size, abbrev_d.size);
        const DebugSectionInfo types_d = symbols::DescribeDebugSection(file, ".debug_types");
        EXPECT_EQ(records.types, types_d.data);
        EXPECT_EQ(records.types_size, types_d.size);
        const symbols::DebugStringSections& strings = decoder->StringSections();
        EXPECT_EQ(strings.big_endian, big_endian ? 1 : 0);
        EXPECT_EQ(strings.str, str_d.data);
        EXPECT_EQ(strings.str_size, str_d.size);
        EXPECT_EQ(strings.str_offsets, offsets_d.data);
        EXPECT_EQ(strings.str_offsets_size, offsets_d.size);
        EXPECT_EQ(decoder->SectionSize(), info->second.size);
        ExpectSameDescriptor(decoder->AddressSection(),
                             symbols::DescribeDebugSection(file, ".debug_addr"));
        ExpectSameDescriptor(decoder->LineStrSection(),
                             symbols::DescribeDebugSection(file, ".debug_line_str"));
        const symbols::DebugListSections& lists = decoder->ListSections();
        EXPECT_EQ(NameOf(lists.loc), PresentSectionName(view, ".debug_loc"));
        EXPECT_EQ(NameOf(lists.loclists), PresentSectionName(view, ".debug_loclists"));
        EXPECT_EQ(NameOf(lists.ranges), PresentSectionName(view, ".debug_ranges"));
        EXPECT_EQ(NameOf(lists.rnglists), PresentSectionName(view, ".debug_rnglists"));
        EXPECT_EQ(decoder->LineStrings()->Size(), decoder->LineStrSection().size);
        EXPECT_EQ(decoder->Strings().Size(), str_d.size);

        // The line reader over .debug_line, with the decoder's .debug_line_str reader; the
        // frame reader over the two frame sections.
        ExpectSameDescriptor(reader->LineSection(),
                             symbols::DescribeDebugSection(file, ".debug_line"));
        // The load's source maps take the line reader over once they have mapped its rows.
        symbols::CDWARF2Lines* lines = reader->LineReader();
        const auto line = view.find(".debug_line");
        const bool has_lines = line != view.end() && line->second.size >= 16;
        if (lines != nullptr) {
            EXPECT_EQ(lines->HasLineData(), has_lines);
            EXPECT_EQ(lines->SectionSize(), has_lines ? line->second.size : 0u);
            EXPECT_EQ(lines->NeedsSwap(), decoder->NeedsSwap());
        }
        ASSERT_NE(reader->Frames(), nullptr);
        const auto debug_frame = view.find(".debug_frame");
        EXPECT_EQ(reader->Frames()->HasFrameInformation(),
                  debug_frame != view.end() && debug_frame->second.size != 0);
        ASSERT_NE(reader->Macros(), nullptr);
        EXPECT_EQ(reader->Macros()->Strings(), decoder->SharedStrings());
        EXPECT_EQ(reader->Macros()->Files(), reader->SharedFileTable().get());
        ASSERT_NE(reader->TypeAnalyser(), nullptr);
        EXPECT_EQ(&reader->TypeAnalyser()->Reader(), reader);
        // The extras name the reader and its readers.
        const auto extras =
            std::dynamic_pointer_cast<CDWARF2::CDWARF2DIEExtras>(reader->CreateDIEExtras());
        ASSERT_NE(extras, nullptr);
        EXPECT_EQ(extras->reader, reader);
        EXPECT_EQ(extras->lines, lines);
        // The first producer starts the line reader's first pass; the byte orders agree.
        EXPECT_NO_THROW(reader->SetProducer(1));
        EXPECT_TRUE(reader->ProducerSet());
        EXPECT_EQ(reader->Producer(), 1);
    }
    EXPECT_GT(readers, 40);
}

// A row of a line table: the file's last path component, the line and the address.
using LineRow = std::tuple<std::uint64_t, std::uint32_t, std::string>;

std::string LastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rows that the reader keeps of the tools' ones: no end of a sequence, no line 0, bit 0 of
// the address cleared, only rows in code.
struct RowFilter {
    explicit RowFilter(const std::string& path) {
        for (const auto& [name, s] : ReadelfSectionsOf(path))
            if (s.flags.find('X') != std::string::npos && s.size != 0)
                code.emplace_back(s.addr, s.addr + s.size);
    }
    void Add(std::vector<LineRow>& rows, std::uint64_t address, std::uint32_t line,
             const std::string& file) const {
        address &= ~std::uint64_t(1);
        if (line == 0 || std::none_of(code.begin(), code.end(), [address](const auto& r) {
                return r.first <= address && address < r.second;
            }))
            return;
        rows.emplace_back(address, line, LastComponent(file));
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> code;
};

// readelf's decoded rows: "<file> <line or -> <address> [<view>] [x]".
std::vector<LineRow> ReadelfRows(const std::string& path, const RowFilter& filter) {
    const std::string text =
        test_support::shell_output(std::string(XQ_READELF) + " --debug-dump=decodedline " + path);
    const std::regex row(R"(^(\S+)\s+(\d+|-)\s+(0x[0-9a-f]+)(\s+\d+)?(\s+x)?\s*$)");
    std::vector<LineRow> rows;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(text))
        if (std::regex_match(l, m, row) && m[2] != "-")
            filter.Add(rows, std::stoull(m[3], nullptr, 16),
                       static_cast<std::uint32_t>(std::stoul(m[2])), m[1]);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// dwarfdump's rows: "0x<pc> [<line>,<column>] <flags> [uri: "<path>"]", the path holding for
// the rows after it; ET marks the end of a sequence.
std::vector<LineRow> DwarfdumpRows(const std::string& path, const RowFilter& filter) {
    const std::string text = test_support::shell_output(std::string(XQ_DWARFDUMP) + " -l " + path);
    const std::regex row(R"re(^0x([0-9a-f]+)\s+\[\s*(\d+),\s*\d+\](.*)$)re");
    const std::regex uri(R"re(uri: "(.*)")re");
    std::vector<LineRow> rows;
    std::string file;
    std::smatch m, u;
    for (const std::string& l : test_support::output_lines(text)) {
        if (!std::regex_match(l, m, row))
            continue;
        const std::string rest = m[3];
        if (std::regex_search(rest, u, uri))
            file = u[1];
        if (std::regex_search(rest, std::regex(R"(\bET\b)")))
            continue;
        filter.Add(rows, std::stoull(m[1], nullptr, 16),
                   static_cast<std::uint32_t>(std::stoul(m[2])), file);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(DWARF2ReaderOfFixtures, TheLineReadersRowsAreReadelfsAndDwarfdumps) {
    if (std::string(XQ_DWARFDUMP).empty())
        GTEST_FAIL() << "no dwarfdump (Debian package dwarfdump)";
    int programs = 0;
    for (const std::string& path : FixturePrograms()) {
        // Relocatable objects place every unit at 0: their rows are not a program's.
        if (path.size() < 4 || path.substr(path.size() - 4) != ".elf")
            continue;
        SCOPED_TRACE(path);
        // A loaded reader hands its line reader on to its source maps: the rows are read by a
        // line reader of the test's own over the file.
        Program program(path, symbols::TableMaker());
        if (program.file == nullptr)
            continue;
        symbols::CObjFileLineSite site(*program.file);
        if (site.LineData() == nullptr)
            continue;
        const std::unique_ptr<symbols::CDWARF2Lines> reader_lines = site.MakeReader();
        symbols::CDWARF2Lines& lines = *reader_lines;
        lines.BeginLines(1, 0);
        std::uint32_t key = 0;
        for (const auto& unit : lines.Raw().Units()) {
            ASSERT_TRUE(lines.ProcessUnit(unit.first, key += 0x100, "unit",
                                          symbols::CDWARF2Lines::kNoOverlayKey));
            while (lines.MoreSourceFiles())
                lines.CurrentFileName();
        }
        lines.BeginLines(1, 1);
        std::vector<LineRow> rows;
        while (lines.MoreLECs()) {
            const std::string file = LastComponent(lines.CurrentFileName());
            while (lines.NextLine())
                rows.emplace_back(lines.LineAddress(), lines.LineNumber(), file);
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_FALSE(rows.empty());
        const RowFilter filter(path);
        EXPECT_EQ(rows, ReadelfRows(path, filter));
        EXPECT_EQ(rows, DwarfdumpRows(path, filter));
        ++programs;
    }
    EXPECT_GT(programs, 20);
}

// A copy of the program with sections added (name=file pairs).
std::string WithSections(test_support::scratch_directory& scratch, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& added,
                         const std::string& tag) {
    std::vector<std::string> arguments{"/usr/bin/llvm-objcopy-14"};
    for (const auto& [name, contents] : added)
        arguments.push_back("--add-section=" + name + "=" + contents);
    const std::string out = scratch.path() + std::filesystem::path(path).stem().string() + tag;
    arguments.push_back(path);
    arguments.push_back(out);
    const test_support::program_result r = test_support::run_program(arguments);
    EXPECT_TRUE(r.succeeded()) << r.output;
    return out;
}

TEST(DWARF2ReaderSections, TheDecoderHoldsEachListSectionUnderItsOwnName) {
    test_support::scratch_directory scratch;
    const std::string some = scratch.path() + "some.bin", empty = scratch.path() + "empty.bin";
    std::ofstream(some) << "list bytes that are not read here";
    std::ofstream(empty).close();
    // The symbol fixtures' units are of version 4, the line fixtures' of version 5.
    const std::string o32 = FixturePath("symbol_fixture_o32_be");
    const std::string n64 = FixturePath("symbol_fixture_n64_le");
    const std::string o32_5 = FixturePath("lines_o32_be_dwarf5");
    const std::string n64_5 = FixturePath("lines_n64_le_dwarf5");
    ASSERT_FALSE(o32.empty());
    ASSERT_FALSE(n64.empty());
    ASSERT_FALSE(o32_5.empty());
    ASSERT_FALSE(n64_5.empty());
    // Whatever the units' versions, every list section is handed over: each unit reads the
    // lists of its own version (a program may link units of both).
    const struct {
        const char* name;
        std::string program;
        std::vector<std::pair<std::string, std::string>> added;
    } cases[] = {
        {"both forms of both lists",
         o32_5,
         {{".debug_ranges", some},
          {".debug_rnglists", some},
          {".debug_loc", some},
          {".debug_loclists", some}}},
        {"only the older forms", n64, {{".debug_ranges", some}, {".debug_loc", some}}},
        {"only the DWARF 5 forms", n64_5, {{".debug_rnglists", some}, {".debug_loclists", some}}},
        {"DWARF 5 lists beside version 4 units", o32, {{".debug_rnglists", some}}},
        {"older lists beside version 5 units", n64_5, {{".debug_loc", some}}},
        {"empty DWARF 5 sections beside the older ones",
         o32,
         {{".debug_ranges", some},
          {".debug_rnglists", empty},
          {".debug_loc", some},
          {".debug_loclists", empty}}},
        {"neither", o32, {}},
    };
    int tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WithSections(scratch, c.program, c.added, std::to_string(++tag));
        const auto view = ReadelfSectionsOf(path);
        Program program(path);
        ASSERT_NE(program.file, nullptr);
        CDWARF2* reader = program.Reader();
        ASSERT_NE(reader, nullptr);
        const symbols::CDWARF2DIE* decoder = reader->EntryDecoder();
        ASSERT_NE(decoder, nullptr);
        const symbols::DebugListSections& lists = decoder->ListSections();
        const std::pair<const DebugSectionInfo*, const char*> roles[] = {
            {&lists.loc, ".debug_loc"},
            {&lists.loclists, ".debug_loclists"},
            {&lists.ranges, ".debug_ranges"},
            {&lists.rnglists, ".debug_rnglists"}};
        for (const auto& [d, name] : roles) {
            SCOPED_TRACE(name);
            // The descriptor is the section's as readelf has it, empty for an empty section.
            EXPECT_EQ(NameOf(*d), PresentSectionName(view, name));
            if (d->name != nullptr)
                ExpectDescriptorIsReadelfs(*d, d->name, view, path, ReadelfSaysBigEndian(path),
                                           ReadelfSaysELF64(path));
        }
    }
}

// An entry reader that reads its entries in the byte order other than the file's.
class OtherOrderEntries : public symbols::CNoDIEReader {
public:
    explicit OtherOrderEntries(bool swap) : swap_(swap) {}
    bool NeedsSwap() override { return swap_; }

private:
    bool swap_;
};

TEST(DWARF2ReaderSections, NoSourceModeHasNoLinesAndNoByteOrderCheck) {
    const std::string path = FixturePath("symbol_fixture_o32_be");
    ASSERT_FALSE(path.empty());
    const struct {
        const char* name;
        int mode;
        bool no_source;
        bool lines;
    } cases[] = {
        {"mode 1 without source lines", 1, true, false},
        {"mode 1 with source lines", 1, false, true},
        // The setting is honoured in mode 1 only.
        {"mode 0 with the setting on", 0, true, true},
    };
    const std::uint16_t probe = 1;
    const bool host_big_endian = *reinterpret_cast<const std::uint8_t*>(&probe) == 0;
    for (const auto& c : cases)
        for (bool other_order : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(other_order ? "entries in the other byte order" : "the file's order");
            // A program of its own: a line reader releases the section's bytes when it goes.
            Program program(path);
            ASSERT_NE(program.file, nullptr);
            CELFObj& file = *program.file;
            file.SetOperatingMode(c.mode);
            if (c.no_source)
                file.SetNoSource();
            // The decoder's swap flag as the file's order asks for it, or the other one.
            const bool file_swap = file.IsBigEndian() != host_big_endian;
            CDWARF2 reader(&file, [&](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF&) {
                return std::make_unique<OtherOrderEntries>(file_swap != other_order);
            });
            ASSERT_NE(reader.LineReader(), nullptr);
            EXPECT_EQ(reader.LineReader()->HasLineData(), c.lines);
            EXPECT_EQ(reader.LineSection().data == nullptr, !c.lines);
            EXPECT_EQ(reader.LineSection().size == 0, !c.lines);
            std::int64_t step = -1;
            EXPECT_EQ(reader.LineTableCount(step), 0);
            EXPECT_EQ(step, 1);
            program.loaded.mux->ClearError();
            if (other_order && c.lines) {
                // .debug_line and .debug_info disagree: the build ends.
                EXPECT_THROW(reader.SetProducer(1), ObjFile::processing_aborted);
                EXPECT_EQ(program.loaded.mux->ErrorNumber(), 47039);
            } else {
                EXPECT_NO_THROW(reader.SetProducer(1));
                EXPECT_NE(program.loaded.mux->ErrorNumber(), 47039);
            }
        }
}

TEST(DWARF2ReaderCounts, TheStagesCountTheirWorkAndStep) {
    symbols::CDWARF2 reader(nullptr);
    std::int64_t step = -1;
    // Outside a load there is nothing to count.
    EXPECT_EQ(reader.FunctionRecordCount(step), 0);
    EXPECT_EQ(step, 1);
    reader.ResetTempState();
    const struct {
        std::size_t records;
        std::int64_t record_step;
    } rows[] = {{0, 1}, {1, 1}, {511, 1}, {1000, 1}, {1024, 2}, {5120, 10}, {5631, 10}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.records);
        auto& state = *reader.TempState();
        state.funcs_blocks.assign(r.records, symbols::CDWARFBaseTypes::FuncBlockRange{});
        state.function_instances.clear();
        state.possible_noise_functions.clear();
        for (std::uint32_t i = 0; i < r.records; ++i) {
            state.function_instances.Insert(i);
            if (i % 2 == 0)
                state.possible_noise_functions.Insert(i);
        }
        EXPECT_EQ(reader.FunctionRecordCount(step), std::int64_t(r.records));
        EXPECT_EQ(step, r.record_step);
        EXPECT_EQ(reader.FunctionInstanceCount(step), std::int64_t(r.records));
        EXPECT_EQ(step, 1);
        EXPECT_EQ(reader.NoiseFunctionCount(step), std::int64_t((r.records + 1) / 2));
        EXPECT_EQ(step, 1);
    }
    // Without a line reader the line stage has nothing to do.
    EXPECT_EQ(reader.LineReader(), nullptr);
    EXPECT_EQ(reader.LineTableCount(step), 0);
    EXPECT_EQ(step, 1);
}

TEST(DWARF2ReaderCounts, TheLineStageCountsTheAddressEntriesOfTheUnitsRead) {
    int counted = 0;
    for (const std::string& name : dwarf_testing::SplitNames(XQ_LINE_FIXTURES)) {
        SCOPED_TRACE(name);
        const std::string path = std::string(XQ_LINE_FIXTURES_DIR) + "/" + name + ".elf";
        Program program(path);
        CDWARF2* reader = program.Reader();
        ASSERT_NE(reader, nullptr);
        // The load's source maps took the reader's line reader over: it gets a fresh one over
        // the file, given up again before the site it reads from ends.
        symbols::CObjFileLineSite site(*program.file);
        reader->OwnedLineReader() = site.MakeReader();
        struct GiveBack {
            CDWARF2* reader;
            ~GiveBack() { reader->OwnedLineReader().reset(); }
        } give_back{reader};
        symbols::CDWARF2Lines& lines = *reader->LineReader();
        std::int64_t step = -1;
        EXPECT_EQ(reader->LineTableCount(step), 0);
        EXPECT_EQ(step, 1);
        // Every line program of the section, each read for a unit of its own key.
        lines.BeginLines(1, 0);
        std::uint32_t key = 0;
        for (const auto& unit : lines.Raw().Units())
            EXPECT_TRUE(lines.ProcessUnit(unit.first, key += 0x100, "unit", 0x80000000u));
        const auto entries = static_cast<std::int64_t>(lines.AddressEntryCount());
        ASSERT_GT(entries, 0);
        EXPECT_EQ(reader->LineTableCount(step), entries);
        EXPECT_EQ(step, std::max<std::int64_t>(1, entries / 100));
        // A released line reader counts nothing; later queries accept its absence.
        reader->ReleaseLineReader();
        EXPECT_EQ(reader->LineReader(), nullptr);
        EXPECT_EQ(reader->LineTableCount(step), 0);
        EXPECT_EQ(step, 1);
        EXPECT_FALSE(reader->HasSourceFile(0x100, 0));
        EXPECT_EQ(
            std::dynamic_pointer_cast<CDWARF2::CDWARF2DIEExtras>(reader->CreateDIEExtras())->lines,
            nullptr);
        ++counted;
    }
    EXPECT_GT(counted, 0);
}

// A version 2 to 5 decoder that still reads range lists.
class RangeReadingDecoder : public symbols::CDWARF2DIE {
public:
    using CDWARF2DIE::CDWARF2DIE;
    bool HoldsRangeLists() const override { return true; }
};

TEST(DWARF2ReaderFinish, TheBuildsEndDropsWhatNothingReads) {
    test_support::scratch_directory scratch;
    const std::string some = scratch.path() + "some.bin";
    std::ofstream(some) << "range lists";
    // Version 4 units (the symbol fixture, which has .debug_frame) and version 5 ones.
    const std::string base = FixturePath("symbol_fixture_o32_le");
    const std::string base5 = FixturePath("lines_o32_le_dwarf5");
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(base5.empty());
    const std::string both =
        WithSections(scratch, base5, {{".debug_ranges", some}, {".debug_rnglists", some}}, "b");
    const std::string older = WithSections(scratch, base, {{".debug_ranges", some}}, "r");
    const std::string frameless = scratch.path() + "frameless";
    const test_support::program_result stripped = test_support::run_program(
        {"/usr/bin/llvm-objcopy-14", "--remove-section=.debug_frame", older, frameless});
    ASSERT_TRUE(stripped.succeeded()) << stripped.output;
    const struct {
        const char* name;
        std::string path;
        int mode;
        bool decoder_reads_ranges;
        bool ranges_kept;
        bool frames_kept;
    } cases[] = {
        // The version 4 decoder reads its range lists from .debug_ranges as long as it lives.
        {"a file read in mode 0", older, 0, false, true, true},
        {"a file read in mode 1", older, 1, false, true, true},
        {"a decoder that reads .debug_ranges", older, 0, true, true, true},
        {"a file whose lists are in .debug_rnglists", both, 0, false, false, true},
        {"a file without .debug_frame", frameless, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.path, symbols::TableMaker());
        ASSERT_NE(program.file, nullptr);
        CELFObj& file = *program.file;
        file.SetOperatingMode(c.mode);
        symbols::CDWARF::DIEReaderFactory factory;
        if (c.decoder_reads_ranges)
            factory = [](CObjFile* owner, symbols::CSymbolContext& context, symbols::CDWARF& r) {
                symbols::DebugListSections lists;
                lists.ranges = symbols::DescribeDebugSection(*owner, ".debug_ranges");
                return std::unique_ptr<symbols::CDWARFDIE>(new RangeReadingDecoder(
                    symbols::DescribeInfoSections(*owner), symbols::DescribeStringSections(*owner),
                    DebugSectionInfo(), lists, DebugSectionInfo(), context, &owner->Reporter(), 5,
                    &r));
            };
        CDWARF2 reader(&file, factory);
        reader.ResetTempState();
        auto* sections = dynamic_cast<CELFSectionTable*>(file.SectionTable());
        ASSERT_NE(sections, nullptr);
        const auto index = static_cast<std::uint64_t>(sections->IndexOfName(".debug_ranges"));
        const auto index5 = sections->IndexOfName(".debug_rnglists");
        ASSERT_NE(sections->ContentsPtrAt(index), nullptr);
        ASSERT_NE(reader.Frames(), nullptr);
        reader.SetProducer(1);

        reader.FinishBuild();
        // Without .debug_frame the tables found nothing and are gone.
        EXPECT_EQ(reader.Frames() != nullptr, c.frames_kept);
        if (!c.frames_kept) {
            bool found = true;
            EXPECT_TRUE(reader.RegistersWithLocationsImpl(0x400000, found).empty());
            EXPECT_FALSE(found);
        }
        EXPECT_EQ(reader.RangeLists(), nullptr);
        EXPECT_EQ(reader.BuiltEntryCount(), reader.Entries().size());
        EXPECT_EQ(sections->ContentsPtrAt(index) != nullptr, c.ranges_kept);
        if (index5 > 0)
            EXPECT_NE(sections->ContentsPtrAt(static_cast<std::uint64_t>(index5)), nullptr);
        // The frame reader's producer was the build's.
    }
}

TEST(DWARF2ReaderMacros, WithoutMacroInformationNoMacroIsKnown) {
    Program program(FixturePath("symbol_fixture_n64_be"));
    CDWARF2* reader = program.Reader();
    ASSERT_NE(reader, nullptr);
    const char* value = "unchanged";
    EXPECT_FALSE(reader->MacroValue(handles::FileHandle(), "NAME", 1, value));
    EXPECT_EQ(value, nullptr);
    EXPECT_TRUE(reader->InitMacroNameList());
    EXPECT_EQ(reader->MacroNameListSize(), 0);
    EXPECT_TRUE(reader->AllMacroNames().empty());
}

// A copy of the program whose .debug_info section header claims 2 GiB and lies in a sparse tail
// of the file.
std::string WithHugeDebugInfo(test_support::scratch_directory& scratch, const std::string& path,
                              std::uint32_t size) {
    const auto view = ReadelfSectionsOf(path);
    const auto info = view.find(".debug_info");
    EXPECT_NE(info, view.end());
    std::string bytes = FileBytes(path, 0, std::filesystem::file_size(path));
    // A 32-bit big-endian file: e_shoff at 0x20, 40-byte section headers with sh_offset at 16
    // and sh_size at 20.
    const auto get32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    const std::size_t header = get32(0x20) + 40 * info->second.index;
    const std::uint32_t offset = (static_cast<std::uint32_t>(bytes.size()) + 15u) & ~15u;
    put32(header + 16, offset);
    put32(header + 20, size);
    const std::string out = scratch.path() + "huge.elf";
    std::ofstream(out, std::ios::binary) << bytes;
    std::filesystem::resize_file(out, std::uint64_t(offset) + size);
    return out;
}

TEST(DwarfReaderSelection, ADebugInfoOf2GiBOrMoreIsRefused) {
    test_support::scratch_directory scratch;
    const std::string base = FixturePath("symbol_fixture_o32_be");
    ASSERT_FALSE(base.empty());
    for (std::uint32_t size : {0x80000000u, 0x80000010u}) {
        SCOPED_TRACE(size);
        const std::string path = WithHugeDebugInfo(scratch, base, size);
        CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
        const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 0);
        const std::uint32_t owner = mux->LoadProgram(path, true, false, false, nullptr).second;
        ASSERT_NE(owner, 0u) << mux->ErrorText();
        CObjFile* file = mux->FileOfOwner(owner);
        const CObjFileMuxContext context(*mux, "HugeDebugInfo");
        mux->ClearWarnings();
        EXPECT_EQ(symbols::CreateDwarfReader(*file), nullptr);
        ASSERT_EQ(mux->Warnings().size(), 1u);
        EXPECT_EQ(mux->Warnings()[0].number, 47050);
        EXPECT_EQ(mux->Warnings()[0].detail, ".debug_info");
        // The file loads on without debug information.
        EXPECT_EQ(dynamic_cast<symbols::CDWARF*>(mux->HiSymbolTableOf(file)), nullptr);
    }
}

// The offset and tag of the first entry llvm-dwarfdump lists in .debug_info.
std::pair<std::uint32_t, std::string> dwarfdump_first_entry(const std::string& path) {
    const std::regex entry(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+))");
    std::smatch m;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info " + path)))
        if (std::regex_search(line, m, entry))
            return {static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), m[2]};
    return {0, std::string()};
}

// Each FDE's first address and the CFA column of its first row in readelf's interpretation
// ("r29+0").
std::map<std::uint64_t, std::string> readelf_function_start_cfas(const std::string& path) {
    std::map<std::uint64_t, std::string> cfas;
    const std::regex fde(R"(^[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.)");
    const std::regex row(R"(^([0-9a-f]+) (\S+))");
    std::smatch m;
    std::uint64_t start = 0;
    bool want_row = false;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_READELF) + " --debug-dump=frames-interp " + path))) {
        if (std::regex_search(line, m, fde)) {
            start = std::stoull(m[1], nullptr, 16);
            want_row = true;
        } else if (want_row && std::regex_search(line, m, row) &&
                   std::stoull(m[1], nullptr, 16) == start) {
            cfas[start] = m[2];
            want_row = false;
        }
    }
    return cfas;
}

// A register-plus-offset rule as readelf writes it.
std::string wired_rule_text(const symbols::CELFLocation& rule) {
    if (rule.OperandCount() != 2)
        return "(" + std::to_string(rule.OperandCount()) + " operands)";
    const std::int64_t offset = rule.Operands()[1].Signed();
    return "r" + std::to_string(rule.Operands()[0].Unsigned()) + (offset < 0 ? "" : "+") +
           std::to_string(offset);
}

// The line and symbol fixtures: versions 4 and 5, o32 and n64, both byte orders, each with
// .debug_frame.
// A compile unit as llvm-dwarfdump lists it: its offset, its name and the offset of its last
// DW_TAG_member entry (0 for none).
struct DumpedUnit {
    std::uint32_t offset = 0;
    std::string name;
    std::uint32_t last_member = 0;
};

std::vector<DumpedUnit> dwarfdump_units(const std::string& path) {
    const std::regex header(R"(^0x([0-9a-f]+): Compile Unit:)");
    const std::regex entry(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+))");
    const std::regex name(R"re(^\s+DW_AT_name\s+\("(.*)"\))re");
    std::vector<DumpedUnit> units;
    std::string tag;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info " + path))) {
        if (std::regex_search(line, m, header)) {
            units.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), "", 0});
            tag.clear();
        } else if (units.empty()) {
            continue;
        } else if (std::regex_search(line, m, entry)) {
            tag = m[2];
            if (tag == "DW_TAG_member")
                units.back().last_member =
                    static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        } else if (tag == "DW_TAG_compile_unit" && units.back().name.empty() &&
                   std::regex_search(line, m, name)) {
            units.back().name = m[1];
        }
    }
    return units;
}

// A copy of the program whose units' last members have the abbreviation code 0x7f, which no
// unit of the fixtures declares.
std::string WithDamagedMembers(const test_support::scratch_directory& scratch,
                               const std::string& path, const std::vector<DumpedUnit>& units) {
    std::string bytes = FileBytes(path, 0, std::filesystem::file_size(path));
    const std::uint64_t info = ReadelfSectionsOf(path).at(".debug_info").offset;
    for (const DumpedUnit& unit : units) {
        EXPECT_NE(unit.last_member, 0u) << unit.name;
        char& code = bytes.at(info + unit.last_member);
        EXPECT_NE(code, '\x7f') << unit.name;
        code = '\x7f';
    }
    const std::string out = scratch.path() + std::filesystem::path(path).filename().string();
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// A damaged unit among whole ones is warned about by its offset and the load goes on with the
// others, as inconsistent and without the error; a program with no whole unit fails to read its
// debug information as it always did, its error kept.
TEST(DWARF2ReaderDamagedUnits, TheLoadKeepsTheWholeUnitsAndWarnsAboutEachOtherOne) {
    test_support::scratch_directory scratch;
    // (fixture, the names of the units damaged)
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"c_r6be_dwarf4_O0_g3", {"point_a.c"}},
        {"c_le_dwarf5_O0", {"point_a.c"}},
        {"c_le_dwarf5_O0", {"shapes.c", "point_c.c"}},
        {"cxx_be_dwarf4", {"classes.cpp"}},
        {"c_le_dwarf5_O0", {"shapes.c", "point_a.c", "point_b.c", "point_c.c", "point_d.c"}}};
    for (const auto& [fixture, names] : cases) {
        SCOPED_TRACE(std::string(fixture) + " " + std::to_string(names.size()));
        const std::string original = FixturePath(fixture);
        ASSERT_FALSE(original.empty());
        const std::vector<DumpedUnit> units = dwarfdump_units(original);
        std::vector<DumpedUnit> damaged;
        std::vector<std::string> expected;
        for (const DumpedUnit& unit : units) {
            if (std::find(names.begin(), names.end(), unit.name) == names.end())
                continue;
            damaged.push_back(unit);
            char detail[32];
            std::snprintf(detail, sizeof detail, ".debug_info[0x%08x]", unit.offset);
            expected.push_back(detail);
        }
        ASSERT_EQ(damaged.size(), names.size());
        const bool whole_left = damaged.size() < units.size();
        Program program(WithDamagedMembers(scratch, original, damaged));
        ASSERT_NE(program.file, nullptr);
        if (whole_left)
            EXPECT_NE(program.Reader(), nullptr);
        CObjFileMux& mux = *program.loaded.mux;
        std::vector<std::string> warned;
        for (const auto& warning : mux.Warnings())
            if (warning.number == 47064)
                warned.push_back(warning.detail);
        EXPECT_EQ(warned, expected);
        EXPECT_EQ(mux.IsInconsistent(), whole_left);
        EXPECT_EQ(mux.IsInternalError(), !whole_left);
        // The error is that of the last unit given up: its undeclared code.
        EXPECT_EQ(mux.ErrorNumber(), whole_left ? 0 : 47076);
    }
}

TEST(DWARF2ReaderWiring, TheLoadedReaderHoldsTheEntryDecoderAndTheFrameTables) {
    int programs = 0;
    std::size_t functions = 0;
    for (const std::string& path : dwarf_testing::LineAndSymbolFixturePrograms(
             XQ_LINE_FIXTURES, XQ_LINE_FIXTURES_DIR, XQ_SYMBOL_FIXTURES_DIR)) {
        SCOPED_TRACE(path);
        ++programs;
        // A reader made as the load makes one, looked at before its passes.
        Program program(path, symbols::TableMaker());
        ASSERT_NE(program.file, nullptr);
        CDWARF2 made(program.file);
        symbols::CDWARF2* reader = &made;

        // The decoder seeks the first entry and reads its tag.
        symbols::CDWARF2DIE* decoder = reader->EntryDecoder();
        ASSERT_NE(decoder, nullptr);
        const auto first = dwarfdump_first_entry(path);
        ASSERT_EQ(first.second, "DW_TAG_compile_unit");
        EXPECT_EQ(decoder->FirstEntryOffset(), first.first);
        ASSERT_TRUE(decoder->Seek(first.first));
        EXPECT_EQ(decoder->ReadTag(), symbols::dk_compile_unit);
        EXPECT_EQ(decoder->CurrentUnitOffset(), 0u);
        // The reader shares the decoder's tables.
        EXPECT_EQ(reader->RangeLists(), decoder->SharedRanges());
        EXPECT_EQ(reader->LocationLists(), decoder->SharedLocationLists());
        EXPECT_EQ(reader->Macros()->Strings(), decoder->SharedStrings());

        // The frame tables are kept by the build's end (the file has .debug_frame) and give
        // readelf's CFA at each function's start.
        reader->SetProducer(1);
        reader->FinishBuild();
        const std::shared_ptr<symbols::CDWARF2Frames>& frames = reader->Frames();
        ASSERT_NE(frames, nullptr);
        EXPECT_EQ(frames->ProducerCode(), 1);
        const auto cfas = readelf_function_start_cfas(path);
        ASSERT_FALSE(cfas.empty());
        functions += cfas.size();
        for (const auto& [start, cfa] : cfas) {
            EXPECT_EQ(wired_rule_text(frames->CFARule(start)), cfa) << std::hex << start;
            bool found = false;
            reader->RegistersWithLocationsImpl(start, found);
            EXPECT_TRUE(found) << std::hex << start;
        }
    }
    EXPECT_GT(programs, 8);
    EXPECT_GT(functions, 30u);
}

} // namespace
