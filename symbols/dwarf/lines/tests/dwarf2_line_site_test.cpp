/*
 * Compares the line information read from real ELF programs and objects with what llvm-dwarfdump,
 * readelf and addr2line print for the same files. DumpLineTables and DumpUnits parse the tool's
 * text, and a unit's stmt_list is the key that joins a unit to its line table. A reader made by
 * CObjFileLineSite is driven in two passes: the first sets a unit's compilation directory, calls
 * ProcessUnit and takes its source files, the second walks the line entry collections. Program
 * holds the loaded file that a site refers to, so it has to outlive the site.
 */
#include "symbols/dwarf/lines/dwarf2_line_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"
#include "symbols/path_components.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CDWARF2Lines;
using symbols::JoinPath;
using symbols::NormalisePath;

// One line table as llvm-dwarfdump shows it.
struct DumpedRow {
    std::uint64_t address;
    std::uint32_t line;
    // The number as the tool prints it, which counts from 1 before DWARF 5 and from 0 in DWARF 5.
    // Subtract first_file before using it as an index into files.
    std::uint32_t file;
    bool end_sequence;
    bool is_stmt;
};
struct DumpedTable {
    std::uint32_t offset = 0;
    int version = 0;
    // Keyed by the printed number. Before DWARF 5 there is no entry 0, because directory 0 then
    // means the compilation directory.
    std::map<std::uint32_t, std::string> directories;
    std::vector<std::pair<std::string, std::uint32_t>> files; // (name, dir_index) by number
    std::uint32_t first_file = 1;
    std::vector<DumpedRow> rows;
};

// Reads the dump line by line: a debug_line heading selects the table, and the lines after it fill
// that table until the next heading. The result is keyed by the table's offset in the section.
std::map<std::uint32_t, DumpedTable> DumpLineTables(const std::string& path) {
    const std::string text =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-line " + path);
    std::map<std::uint32_t, DumpedTable> tables;
    const std::regex unit(R"(^debug_line\[0x([0-9a-f]+)\]$)");
    const std::regex version(R"(^\s+version: (\d+)$)");
    // The delimiter re is needed because the pattern itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    const std::regex directory(R"re(^include_directories\[\s*(\d+)\] = "(.*)"$)re");
    const std::regex file(R"(^file_names\[\s*(\d+)\]:$)");
    const std::regex name(R"re(^\s+name: "(.*)"$)re");
    const std::regex dir_index(R"(^\s+dir_index: (\d+)$)");
    const std::regex row(R"(^0x([0-9a-f]+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*)$)");
    // Points into the map, whose elements stay where they are when further tables are inserted.
    DumpedTable* t = nullptr;
    std::string pending;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(text)) {
        if (std::regex_match(l, m, unit)) {
            const std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            t = &tables[offset];
            t->offset = offset;
        } else if (t == nullptr) {
            continue;
        } else if (std::regex_match(l, m, version)) {
            t->version = std::stoi(m[1]);
            t->first_file = t->version >= 5 ? 0 : 1;
        } else if (std::regex_match(l, m, directory)) {
            t->directories[static_cast<std::uint32_t>(std::stoul(m[1]))] = m[2];
        } else if (std::regex_match(l, m, name)) {
            // The name is printed before its dir_index, so it waits here and the file entry is
            // added when the index arrives.
            pending = m[1];
        } else if (std::regex_match(l, m, dir_index)) {
            t->files.emplace_back(pending, static_cast<std::uint32_t>(std::stoul(m[1])));
        } else if (std::regex_match(l, m, row)) {
            t->rows.push_back(DumpedRow{std::stoull(m[1], nullptr, 16),
                                        static_cast<std::uint32_t>(std::stoul(m[2])),
                                        static_cast<std::uint32_t>(std::stoul(m[4])),
                                        m[7].str().find("end_sequence") != std::string::npos,
                                        m[7].str().find("is_stmt") != std::string::npos});
        }
    }
    return tables;
}

// The compilation units: their DIE offset, name, directory and line-program offset.
struct DumpedUnit {
    std::uint32_t offset = 0;
    std::string name, directory;
    // Stays ~0u for a unit without DW_AT_stmt_list; looking up its table with at() then throws
    // instead of taking another unit's table.
    std::uint32_t stmt_list = ~0u;
};

// The recursion depth of 0 keeps the children of each unit out of the text, so the names and
// directories matched below are those of the units themselves.
std::vector<DumpedUnit> DumpUnits(const std::string& path) {
    const std::string text = test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) +
                                                        " --debug-info --recurse-depth=0 " + path);
    std::vector<DumpedUnit> units;
    const std::regex tag(R"(^0x([0-9a-f]+):\s+DW_TAG_compile_unit)");
    const std::regex other_tag(R"(^0x[0-9a-f]+:\s+DW_TAG_)");
    const std::regex name(R"re(^\s+DW_AT_name\s+\("(.*)"\)$)re");
    const std::regex directory(R"re(^\s+DW_AT_comp_dir\s+\("(.*)"\)$)re");
    const std::regex stmt(R"(^\s+DW_AT_stmt_list\s+\(0x([0-9a-f]+)\)$)");
    bool in_unit = false;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(text)) {
        // This test has to come before the one for other tags, whose pattern matches a compile
        // unit as well. An entry of another kind clears in_unit, so its attributes do not
        // overwrite those of the last compile unit.
        if (std::regex_search(l, m, tag)) {
            units.push_back(DumpedUnit{});
            units.back().offset = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            in_unit = true;
        } else if (std::regex_search(l, m, other_tag)) {
            in_unit = false;
        } else if (!in_unit) {
            continue;
        } else if (std::regex_match(l, m, name)) {
            units.back().name = m[1];
        } else if (std::regex_match(l, m, directory)) {
            units.back().directory = m[1];
        } else if (std::regex_match(l, m, stmt)) {
            units.back().stmt_list = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        }
    }
    return units;
}

// A program of one ELF file, its tables reached inside an operation of the multiplexer.
struct Program {
    // A load that yields no main owner leaves file null, and so does a file that is not ELF. The
    // tests therefore assert on file before they use it.
    explicit Program(const std::string& path) : loaded(manager, 0, path) {
        if (loaded.main_owner != 0)
            file = loaded.mux->FileOfOwner(loaded.main_owner)->AsELFObj();
        if (file != nullptr)
            context = std::make_unique<CObjFileMuxContext>(*loaded.mux, "LineSite");
    }
    // The order of the members matters: loaded is built with manager, and context refers to the
    // multiplexer inside loaded. Destruction runs the other way round, so the context ends first.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    objfile_testing::LoadedProgram loaded;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

using Row = dwarf_testing::LineRow;

// Every program with DWARF line tables that the fixtures give: the line fixtures and the
// symbol fixtures.
std::vector<std::string> FixturePrograms() {
    return dwarf_testing::LineAndSymbolFixturePrograms(XQ_LINE_FIXTURES, XQ_LINE_FIXTURES_DIR,
                                                       XQ_SYMBOL_FIXTURES_DIR);
}

// Goes by the file name alone: a fixture built with optimisation has to carry _O2_ in its path.
bool IsOptimised(const std::string& path) {
    return path.find("_O2_") != std::string::npos;
}

// The resolved path of a dumped file entry: its directory and name joined, then joined with
// the compilation directory, and normalised.
std::string OraclePath(const DumpedTable& t, std::uint32_t index, const std::string& unit_dir) {
    // The index is the position in files, from 0 in every version, not the number the tool prints.
    // With unit directory /src, directory inc and name b.h the result is /src/inc/b.h.
    const auto& [name, dir] = t.files.at(index);
    std::string directory;
    // Before DWARF 5 directory 0 has no entry in the table, so the name is joined to the
    // compilation directory alone. In DWARF 5 entry 0 is present and is looked up like the others.
    if (t.version >= 5 || dir != 0)
        directory = t.directories.at(dir);
    return NormalisePath(JoinPath(unit_dir, JoinPath(directory, name, '/'), '/'), '/');
}

// Covers both passes over each fixture program. The first loop collects the expected rows from the
// tool's tables while it checks directories and files; the second pass must then give exactly
// these rows.
TEST(DWARF2LineSiteOfFixtures, FilesAndRowsEqualTheToolsOnes) {
    const std::vector<std::string> programs = FixturePrograms();
    if (programs.empty())
        GTEST_FAIL() << "no MIPS cross compiler: the line fixtures were not built";
    std::set<int> versions;
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        Program program(path);
        ASSERT_NE(program.file, nullptr);
        const std::map<std::uint32_t, DumpedTable> tables = DumpLineTables(path);
        const std::vector<DumpedUnit> units = DumpUnits(path);
        ASSERT_FALSE(units.empty());
        // Code sections, from readelf.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> code;
        for (const auto& s : objfile_testing::ReadelfSections(
                 test_support::shell_output(std::string(XQ_READELF) + " -S -W " + path)))
            if (s.flags.find('X') != std::string::npos && s.size != 0)
                code.emplace_back(s.addr, s.addr + s.size);
        // The ranges are half open: an address equal to a section's end is not code.
        const auto in_code = [&code](std::uint64_t a) {
            return std::any_of(code.begin(), code.end(),
                               [a](const auto& r) { return r.first <= a && a < r.second; });
        };

        symbols::CObjFileLineSite site(*program.file);
        ASSERT_NE(site.LineData(), nullptr);
        const std::unique_ptr<CDWARF2Lines> reader = site.MakeReader();
        CDWARF2Lines& lines = *reader;
        EXPECT_EQ(site.Family(), 5);

        // Pass 1: each unit's directories and files.
        lines.BeginLines(1, 0);
        std::vector<Row> expected;
        // Maps an address with bit 0 cleared back to the address the tool printed, which is the
        // one addr2line is asked about further down.
        std::map<std::uint64_t, std::uint64_t> original_address;
        for (const DumpedUnit& unit : units) {
            SCOPED_TRACE(unit.name);
            const DumpedTable& t = tables.at(unit.stmt_list);
            versions.insert(t.version);
            lines.SetCompilationDirectory(unit.directory.c_str());
            ASSERT_TRUE(lines.ProcessUnit(unit.stmt_list, unit.offset, unit.name.c_str(),
                                          CDWARF2Lines::kNoOverlayKey));
            std::vector<std::string> directories, oracle_directories;
            // The reader counts include directories from 0, so before DWARF 5 its directory 0 is
            // the table's number 1. In DWARF 5 the two numbers agree.
            for (std::uint32_t d = 0; d < lines.IncludeDirectoryCount(); ++d)
                directories.push_back(lines.IncludeDirectory(d));
            for (const auto& [index, text] : t.directories)
                if (t.version >= 5 || index != 0)
                    oracle_directories.push_back(text);
            EXPECT_EQ(directories, oracle_directories);
            std::vector<std::string> files, oracle_files;
            while (lines.MoreSourceFiles())
                files.push_back(lines.CurrentFileName());
            for (std::uint32_t f = 0; f < t.files.size(); ++f)
                oracle_files.push_back(OraclePath(t, f, unit.directory));
            EXPECT_EQ(files, oracle_files);

            // The rows kept, each sequence sorted on its own: by address, the row that states
            // an address's line (the last statement row the program gives it, else its last
            // row) after that address's other rows, those by file and line.
            std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, bool>> sequence;
            // Turns the rows of one sequence into expected rows and empties it for the next. The
            // first sort is stable, so rows at one address keep the program's order, on which the
            // choice of the stating row depends.
            const auto close = [&]() {
                std::stable_sort(
                    sequence.begin(), sequence.end(),
                    [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
                std::map<std::uint64_t, std::size_t> stating;
                for (std::size_t n = 0; n < sequence.size(); ++n) {
                    const auto found = stating.find(std::get<0>(sequence[n]));
                    if (found == stating.end() || std::get<3>(sequence[n]) ||
                        !std::get<3>(sequence[found->second]))
                        stating[std::get<0>(sequence[n])] = n;
                }
                std::vector<std::tuple<std::uint64_t, bool, std::uint32_t, std::uint32_t>> keyed;
                for (std::size_t n = 0; n < sequence.size(); ++n) {
                    const auto& [address, file, line, is_stmt] = sequence[n];
                    // False sorts before true, so the stating row comes last at its address. In
                    // the example above the order becomes 5, 7, 6.
                    keyed.emplace_back(address, stating.at(address) == n, file, line);
                }
                std::stable_sort(keyed.begin(), keyed.end());
                for (const auto& [address, states, file, line] : keyed)
                    expected.push_back(Row{oracle_files.at(file), line, address});
                sequence.clear();
            };
            for (const DumpedRow& r : t.rows) {
                // The end row only marks where the sequence stops, so it closes the sequence and
                // is not expected as a line.
                if (r.end_sequence) {
                    close();
                    continue;
                }
                // On MIPS, bit 0 of a code address selects the compressed instruction set and is
                // not part of the location. The reader gives addresses without it, so the expected
                // rows drop it too.
                const std::uint64_t address = r.address & ~std::uint64_t(1);
                if (r.line == 0 || !in_code(address))
                    continue;
                original_address.emplace(address, r.address);
                sequence.emplace_back(address, r.file - t.first_file, r.line, r.is_stmt);
            }
            // Takes in rows that follow the last end row. If there are none the sequence is empty
            // and this adds nothing.
            close();
        }
        // Asked before the second pass begins, so the count has to be complete once the first pass
        // has processed the units.
        EXPECT_EQ(lines.LineCount(), expected.size());

        // Pass 2: the rows in address order.
        lines.BeginLines(1, 1);
        std::vector<Row> rows;
        while (lines.MoreLECs()) {
            const std::string file = lines.CurrentFileName();
            std::uint64_t previous = 0;
            bool first = true;
            while (lines.NextLine()) {
                // Equal neighbours are allowed, since several rows may share an address. The check
                // starts anew with each collection, as previous and first are declared inside the
                // loop.
                EXPECT_TRUE(first || lines.LineAddress() >= previous);
                EXPECT_GE(lines.LineAddress(), lines.UnitMinAddress());
                EXPECT_LE(lines.LineAddress(), lines.UnitMaxAddress());
                first = false;
                previous = lines.LineAddress();
                rows.push_back(Row{file, lines.LineNumber(), lines.LineAddress()});
            }
        }
        const auto by_address = [](const Row& a, const Row& b) { return a.address < b.address; };
        // The stable sort merges the units by address and keeps the order that close gave to rows
        // at one address. That order counts, because the vectors are compared element by element.
        std::stable_sort(expected.begin(), expected.end(), by_address);
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), by_address));
        EXPECT_EQ(rows, expected);
        EXPECT_FALSE(rows.empty());

        // At -O0 addr2line names, at each row's address, one of the rows placed there.
        if (IsOptimised(path))
            continue;
        // Several rows can share an address while addr2line names just one of them, so the file
        // and line pairs are gathered in a set for each address.
        std::map<std::uint64_t, std::set<std::pair<std::string, std::uint32_t>>> at;
        for (const Row& r : rows)
            at[r.address].emplace(r.file, r.line);
        std::ostringstream command;
        // The hex setting lasts for the whole stream, so it also applies to the addresses appended
        // in the loop. They go out in map order, which lets the answers be matched by walking the
        // map in step.
        command << XQ_ADDR2LINE << " -e " << path << std::hex;
        for (const auto& a : at)
            command << " 0x" << original_address.at(a.first);
        const std::vector<std::string> answers =
            test_support::output_lines(test_support::shell_output(command.str()));
        ASSERT_EQ(answers.size(), at.size());
        auto a = at.begin();
        // An answer may end in a discriminator note, which is accepted and ignored. An answer with
        // a question mark in place of the line number does not match and fails the test.
        const std::regex answer(R"(^(.*):(\d+)( \(discriminator \d+\))?$)");
        for (const std::string& text : answers) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, answer)) << text;
            const std::pair<std::string, std::uint32_t> named(
                NormalisePath(m[1], '/'), static_cast<std::uint32_t>(std::stoul(m[2])));
            EXPECT_EQ(a->second.count(named), 1u)
                << "0x" << std::hex << a->first << ": addr2line says " << text;
            ++a;
        }
    }
    // A fixture set that lacks one of the DWARF versions fails here, even when every program in it
    // compared equal.
    EXPECT_EQ(versions, (std::set<int>{2, 3, 4, 5}));
}

// Only the first pass is run on these objects: their file names are compared, their rows are not.
TEST(DWARF2LineSiteOfFixtures, FilesOfRelocatableObjects) {
    // Objects whose line tables name files in every way: directories relative to the
    // compilation directory and absolute ones, headers of one name in two directories, names in
    // mixed letter case; the line_strp offsets of DWARF 5 are relocated when the file loads.
    int objects = 0;
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
        const std::string name = f.name;
        if (std::string(f.kind) != "relocatable" || name.find("dwarf") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        Program program(f.path);
        ASSERT_NE(program.file, nullptr);
        const std::map<std::uint32_t, DumpedTable> tables = DumpLineTables(f.path);
        symbols::CObjFileLineSite site(*program.file);
        const std::unique_ptr<CDWARF2Lines> reader = site.MakeReader();
        reader->BeginLines(1, 0);
        for (const DumpedUnit& unit : DumpUnits(f.path)) {
            const DumpedTable& t = tables.at(unit.stmt_list);
            reader->SetCompilationDirectory(unit.directory.c_str());
            ASSERT_TRUE(reader->ProcessUnit(unit.stmt_list, unit.offset, unit.name.c_str(),
                                            CDWARF2Lines::kNoOverlayKey));
            std::vector<std::string> files, oracle_files;
            while (reader->MoreSourceFiles())
                files.push_back(reader->CurrentFileName());
            for (std::uint32_t i = 0; i < t.files.size(); ++i)
                oracle_files.push_back(OraclePath(t, i, unit.directory));
            EXPECT_EQ(files, oracle_files);
            // Counts units and not object files, so an object with two units adds 2.
            ++objects;
        }
    }
    // Without a lower bound the test would pass when the filter on kind and name matches no
    // fixture at all.
    EXPECT_GE(objects, 8);
}

// Takes the rows from the printed dump instead of the second pass. The reader is fresh: neither
// BeginLines nor ProcessUnit is called before PrintUnitHeader.
TEST(DWARF2LineSiteOfFixtures, TheDumpsRowLinesAreTheToolsRows) {
    const std::vector<std::string> programs = FixturePrograms();
    if (programs.empty())
        GTEST_FAIL() << "no MIPS cross compiler: the line fixtures were not built";
    int dumped = 0;
    const std::regex statement(R"(^\*([0-9a-f]{8}):.*$)");
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        Program program(path);
        ASSERT_NE(program.file, nullptr);
        symbols::CObjFileLineSite site(*program.file);
        const std::unique_ptr<CDWARF2Lines> reader = site.MakeReader();
        CDWARF2Lines& lines = *reader;
        // The address column has 16 hex digits when the site uses 8-byte addresses, else 8. The
        // positions cut out below depend on it.
        const std::size_t width = site.Address8() ? 16 : 8;
        for (const auto& [offset, t] : DumpLineTables(path)) {
            if (t.version >= 5)
                continue;
            SCOPED_TRACE(offset);
            std::ostringstream out;
            lines.PrintUnitHeader(out, offset, true);
            // Row lines: the marker, the statement in 43 columns, the address, then
            // "   <dir> <name>[<line>] ...".
            std::vector<Row> rows;
            for (const std::string& l : test_support::output_lines(out.str())) {
                if (!std::regex_match(l, statement))
                    continue;
                // The 44 is the marker and the 43 columns of the statement. The length is asserted
                // first because substr throws when its start lies past the end of the line.
                ASSERT_GT(l.size(), 44 + width) << l;
                const std::uint64_t address = std::stoull(l.substr(44, width), nullptr, 16);
                const std::string rest = l.substr(44 + width);
                // The directory number can be negative, and an exclamation mark before is_stmt
                // denotes a row that is no statement. Only the name and the line are captured.
                const std::regex tail(R"(^   +-?\d+ (.*)\[ *(\d+)\] !?is_stmt.*$)");
                std::smatch m;
                ASSERT_TRUE(std::regex_match(rest, m, tail)) << l;
                rows.push_back(Row{m[1], static_cast<std::uint32_t>(std::stoul(m[2])), address});
            }
            std::vector<Row> expected;
            for (const DumpedRow& r : t.rows)
                if (!r.end_sequence)
                    expected.push_back(Row{t.files.at(r.file - t.first_file).first, r.line,
                                           r.address & ~std::uint64_t(1)});
            EXPECT_EQ(rows, expected);
            // The summary line, as the header gives it.
            std::ostringstream summary;
            summary << "DW_ln_hdr@" << std::hex << std::setw(8) << std::setfill('0') << offset
                    << ": len=";
            EXPECT_NE(out.str().find(summary.str()), std::string::npos);
            ++dumped;
        }
    }
    EXPECT_GT(dumped, 0);
}

// The rows of every unit's line program, as the second pass of a reader over the site gives
// them.
std::vector<Row> SiteRows(symbols::CObjFileLineSite& site, const std::vector<DumpedUnit>& units) {
    const std::unique_ptr<CDWARF2Lines> reader = site.MakeReader();
    reader->BeginLines(1, 0);
    for (const DumpedUnit& unit : units) {
        reader->SetCompilationDirectory(unit.directory.c_str());
        // The file names are taken and dropped, since only the rows matter here. A unit for which
        // ProcessUnit answers false is passed over.
        if (reader->ProcessUnit(unit.stmt_list, unit.offset, unit.name.c_str(),
                                CDWARF2Lines::kNoOverlayKey))
            while (reader->MoreSourceFiles())
                reader->CurrentFileName();
    }
    return dwarf_testing::SecondPassRows(*reader);
}

TEST(DWARF2LineSiteOfFixtures, ASecondSiteOverTheFileReadsTheSameLines) {
    // A reader over a file that another reader has read and left: its line data is still the
    // file's.
    const std::vector<std::string> programs = FixturePrograms();
    if (programs.empty())
        GTEST_FAIL() << "no MIPS cross compiler: the line fixtures were not built";
    // The first and the last fixture stand for the whole list.
    for (const std::string& path : {programs.front(), programs.back()}) {
        SCOPED_TRACE(path);
        Program program(path);
        ASSERT_NE(program.file, nullptr);
        const std::vector<DumpedUnit> units = DumpUnits(path);
        std::vector<Row> first;
        {
            // The inner scope destroys the first site before the second one is made over the same
            // file.
            symbols::CObjFileLineSite site(*program.file);
            ASSERT_NE(site.LineData(), nullptr);
            first = SiteRows(site, units);
        }
        // Guards the comparison below, which two empty results would satisfy.
        EXPECT_FALSE(first.empty());
        symbols::CObjFileLineSite again(*program.file);
        ASSERT_NE(again.LineData(), nullptr);
        EXPECT_EQ(SiteRows(again, units), first);
    }
}

TEST(DWARF2LineSiteOfFixtures, ALoadedReaderKnowsEveryFileOfEachUnitsLineProgram) {
    // After the load, whose line passes are over: the files each unit's line program lists, by
    // the numbers the unit's entries give them (from 0 in DWARF 5, from 1 before), in the
    // programs of every DWARF version.
    const std::vector<std::string> programs = FixturePrograms();
    if (programs.empty())
        GTEST_FAIL() << "no MIPS cross compiler: the line fixtures were not built";
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
        objfile_testing::LoadedProgram loaded(manager, 1, path);
        ASSERT_NE(loaded.main_owner, 0u);
        const CObjFileMuxContext context(*loaded.mux, "LoadedReader");
        // The cast gives null when the file's symbol table is not a CDWARF, and the assertion
        // after it stops the test.
        auto* reader = dynamic_cast<symbols::CDWARF*>(
            loaded.mux->HiSymbolTableOf(loaded.mux->FileOfOwner(loaded.main_owner)));
        ASSERT_NE(reader, nullptr);
        const std::map<std::uint32_t, DumpedTable> tables = DumpLineTables(path);
        for (const DumpedUnit& unit : DumpUnits(path)) {
            SCOPED_TRACE(unit.name);
            const DumpedTable& t = tables.at(unit.stmt_list);
            // One past the last number: three files are numbered 0 to 2 in DWARF 5, so end is 3,
            // and 1 to 3 before it, so end is 4.
            const std::uint32_t end = t.first_file + static_cast<std::uint32_t>(t.files.size());
            // The range includes both edges on purpose: end itself must be unknown to the reader,
            // and so must 0 in units before DWARF 5.
            for (std::uint32_t n = 0; n <= end; ++n)
                EXPECT_EQ(reader->HasSourceFile(unit.offset, n), n >= t.first_file && n < end)
                    << "file " << n;
        }
    }
}

TEST(DWARF2LineSiteOfFixtures, TheSitePlacesCodeAndReportsThroughTheFile) {
    const std::vector<std::string> programs = FixturePrograms();
    if (programs.empty())
        GTEST_FAIL() << "no MIPS cross compiler: the line fixtures were not built";
    const std::string& path = programs.front();
    Program program(path);
    ASSERT_NE(program.file, nullptr);
    symbols::CObjFileLineSite site(*program.file);
    // Stays 0 when readelf lists no .text section, which the assertion below reports.
    std::uint64_t code = 0;
    for (const auto& s : objfile_testing::ReadelfSections(
             test_support::shell_output(std::string(XQ_READELF) + " -S -W " + path)))
        if (s.name == ".text")
            code = s.addr;
    ASSERT_NE(code, 0u);
    std::uint64_t section = 0;
    EXPECT_TRUE(site.PlaceAddress(code, CDWARF2Lines::kNoOverlayKey, section));
    // The address 0x10 lies outside the program's code, so the site has to refuse it.
    EXPECT_FALSE(site.PlaceAddress(0x10, CDWARF2Lines::kNoOverlayKey, section));
    // A warning of the load lands in the multiplexer's list.
    program.loaded.mux->ClearWarnings();
    site.ReportWarning(47052, ".debug_line[0x00000004] referenced from .debug_info[0x0000000b] x");
    ASSERT_EQ(program.loaded.mux->Warnings().size(), 1u);
    EXPECT_EQ(program.loaded.mux->Warnings()[0].number, 47052);
    EXPECT_NE(program.loaded.mux->Warnings()[0].detail.find(".debug_line[0x00000004]"),
              std::string::npos);
    // An error of the tables ends the load.
    EXPECT_THROW(site.Error(47067, "corrupt"), ObjFile::processing_aborted);
    EXPECT_EQ(program.loaded.mux->ErrorNumber(), 47067);
}

} // namespace
