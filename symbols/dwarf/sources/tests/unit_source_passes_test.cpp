/*
 * Checks the passes of CUnitSourcePasses over DWARF units against what separate tools print for
 * the same programs. DumpProgram parses the text of llvm-dwarfdump and fetches the raw line
 * section through a Python script; LoadedProgram turns the result into the tables and the line
 * reader that the passes work on. The passes leave their results in those shared tables, where the
 * tests compare them with the dump. ReadLineTables runs first, because the file map it fills is
 * needed by the later checks, and MapUnitLines runs last, because the reader is gone after it. The
 * last test builds its line program by hand, so its addresses and lines are known exactly.
 */
#include "symbols/dwarf/sources/unit_source_passes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "symbols/dwarf/tests/support/fixture_programs.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"
#include "symbols/dwarf/tests/support/unit_source_tables.h"
#include "symbols/path_components.h"

namespace {

using namespace symbols;

using dwarf_testing::MacroCall;
using SourcePassLineSite = dwarf_testing::CodeFromLineSite;
using SourcePassTables = dwarf_testing::UnitSourceTables;

using dwarf_testing::CommandOutput;

// What llvm-dwarfdump shows of a program: its units and their line programs' tables.
struct DumpedProgram {
    // The offset is that of the unit's DW_TAG_compile_unit entry, not of the unit header before
    // it. It is the key under which the tests look up records, include directories and line
    // groups.
    struct Unit {
        std::uint32_t offset = 0;
        std::string name, dir;
        // -1 means that the unit has no such attribute. The type is wider than the 32-bit offsets
        // so that -1 cannot be mistaken for one; LoadedProgram leaves out negative values.
        std::int64_t stmt = -1;
        std::int64_t macro = -1;
        std::uint32_t macro_kind = 0;
    };
    // The meaning of a directory index depends on the version: from version 5 on it counts from 0
    // in the directory list, before that 0 is the unit's own directory and 1 the first entry of
    // the list.
    struct Table {
        std::uint32_t version = 0;
        std::vector<std::string> directories;
        // (name, directory index).
        std::vector<std::pair<std::string, std::uint32_t>> files;
    };
    std::vector<Unit> units;
    // Keyed by the table's offset in .debug_line, the same value a unit holds in stmt, so a unit
    // finds its table by that number.
    std::map<std::uint32_t, Table> tables;
    // The unit offsets that --debug-macro lists under each macro section.
    std::map<std::string, std::set<std::uint32_t>> macro_units;
    std::vector<std::uint8_t> line_section;
    bool big_endian = false;
    bool address8 = false;
};

// Runs four commands over the ELF file: three llvm-dwarfdump listings, each parsed line by line
// with regular expressions, and a script that prints the raw .debug_line bytes. Lines that match
// no expression are ignored, so a change in the tool's output shows up as missing data and not as
// a parse error.
DumpedProgram DumpProgram(const std::string& elf) {
    DumpedProgram p;
    const std::string dump = XQ_LLVM_DWARFDUMP;
    std::istringstream info(CommandOutput(dump + " --debug-info '" + elf + "'"));
    const std::regex unit_start(R"(^0x([0-9a-f]+): DW_TAG_compile_unit)");
    // The greedy middle group runs to the last parenthesis of the line, so a value that itself
    // contains parentheses is kept whole.
    const std::regex attribute(R"(^\s+DW_AT_(\w+)\s+\((.*)\)$)");
    // Maps the attribute that carries the macro offset to its DWARF attribute number. That number
    // is later compared with the kind the macro reader is given.
    const std::map<std::string, std::uint32_t> macro_kinds = {
        {"macro_info", 0x43}, {"GNU_macros", 0x2119}, {"macros", 0x79}};
    // Points into p.units, which may move its elements when it grows; the pointer is therefore set
    // again right after each emplace_back.
    DumpedProgram::Unit* unit = nullptr;
    for (std::string line; std::getline(info, line);) {
        std::smatch m;
        if (std::regex_search(line, m, unit_start)) {
            p.units.emplace_back();
            unit = &p.units.back();
            unit->offset = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        } else if (line.empty() || line.find("DW_TAG_") != std::string::npos) {
            // A blank line or the next entry ends the unit's own attributes. Without this, the
            // DW_AT_name of a function inside the unit would overwrite the unit's name.
            unit = nullptr;
        } else if (unit != nullptr && std::regex_match(line, m, attribute)) {
            const std::string value = m[2];
            // Strips the quotation marks around a string value: "src_main.c" with its quotes
            // becomes src_main.c. The value must have at least two characters.
            const auto quoted = [&] { return value.substr(1, value.size() - 2); };
            if (m[1] == "name")
                unit->name = quoted();
            else if (m[1] == "comp_dir")
                unit->dir = quoted();
            else if (m[1] == "stmt_list")
                unit->stmt = std::stoll(value, nullptr, 16);
            else if (macro_kinds.count(m[1]) != 0) {
                unit->macro = std::stoll(value, nullptr, 16);
                unit->macro_kind = macro_kinds.at(m[1]);
            }
        }
    }
    std::istringstream lines(CommandOutput(dump + " --debug-line '" + elf + "'"));
    const std::regex table_start(R"(^debug_line\[0x([0-9a-f]+)\])");
    const std::regex version(R"(^\s+version: (\d+))");
    const std::regex directory(R"(^include_directories\[\s*\d+\] = \"(.*)\")");
    const std::regex file_name(R"(^\s+name: \"(.*)\")");
    const std::regex dir_index(R"(^\s+dir_index: (\d+))");
    // Stays null until the first table heading, so text before it is skipped. Later insertions do
    // not invalidate it, because a std::map keeps its elements in place. A file's name is printed
    // before its dir_index, hence the entry is added with index 0 and the index is filled in on
    // the last entry.
    DumpedProgram::Table* table = nullptr;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, table_start))
            table = &p.tables[static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16))];
        else if (table == nullptr)
            continue;
        else if (std::regex_search(line, m, version))
            table->version = static_cast<std::uint32_t>(std::stoul(m[1]));
        else if (std::regex_search(line, m, directory))
            table->directories.push_back(m[1]);
        else if (std::regex_search(line, m, file_name))
            table->files.emplace_back(m[1], 0);
        else if (std::regex_search(line, m, dir_index) && !table->files.empty())
            table->files.back().second = static_cast<std::uint32_t>(std::stoul(m[1]));
    }
    // The section heading decides under which key the following offsets are stored, which lets the
    // macro test tell .debug_macinfo from .debug_macro.
    std::istringstream macros(CommandOutput(dump + " --debug-macro '" + elf + "'"));
    const std::regex section(R"(^(\.debug_\w+) contents:)");
    const std::regex macro_unit(R"(^0x([0-9a-f]+):)");
    std::string current;
    for (std::string line; std::getline(macros, line);) {
        std::smatch m;
        if (std::regex_search(line, m, section))
            current = m[1];
        else if (std::regex_search(line, m, macro_unit))
            p.macro_units[current].insert(
                static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)));
    }
    // The script prints three fields separated by spaces: 1 for big-endian, 1 for a 64-bit file,
    // then the section as hexadecimal digits. Stream extraction below reads them in that order.
    std::istringstream bytes(CommandOutput(
        "/usr/bin/python3 -c \"import sys; from elftools.elf.elffile import ELFFile; "
        "e = ELFFile(open(sys.argv[1], 'rb')); s = e.get_section_by_name('.debug_line'); "
        "print(int(not e.little_endian), int(e.elfclass == 64), s.data().hex())\" '" +
        elf + "'"));
    int big = 0, wide = 0;
    std::string hex;
    bytes >> big >> wide >> hex;
    p.big_endian = big != 0;
    p.address8 = wide != 0;
    // Two digits make one byte: "0a1b" gives 0x0a and 0x1b. Writing the bound as i + 1 < size
    // keeps an empty string from wrapping around; it yields no bytes, which the first test asserts
    // against.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        p.line_section.push_back(
            static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return p;
}

// Splits the comma-separated list of fixture names. The names carry no ".elf" suffix, and they are
// also the keys of the table of macro forms further down.
std::vector<std::string> SourcePrograms() {
    std::vector<std::string> names;
    std::istringstream list(XQ_SOURCE_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    return names;
}

// A full path as a unit's name is made: the directory and the name, "." and ".." folded.
std::string FullPath(const std::string& directory, const std::string& name) {
    return NormalisePath(JoinPath(directory, name, '/'), '/');
}

// The passes over one program: its units registered on the entry list with their line
// programs and macro offsets, and the real line reader over its .debug_line.
struct LoadedProgram {
    // Units are added in the order of the dump, so unit i of the dump is entry i of the list; the
    // tests rely on this when they look up file_map by {unit index, file number}.
    explicit LoadedProgram(const std::string& name)
        : dump(DumpProgram(std::string(XQ_SOURCE_PROGRAMS_DIR) + "/" + name + ".elf")) {
        for (const DumpedProgram::Unit& u : dump.units) {
            CDWARFEntry& e = t.AddUnit(u.offset, FullPath(u.dir, u.name), u.dir);
            // Programs and macros are tied to the unit by its entry index, not by its offset. A
            // unit without the attribute is still registered as an entry but gets no program or
            // macro record.
            if (u.stmt >= 0)
                t.programs.emplace_back(e.index, static_cast<std::uint32_t>(u.stmt));
            if (u.macro >= 0)
                t.macros.emplace_back(e.index, static_cast<std::uint32_t>(u.macro), u.macro_kind);
        }
        t.lines = std::make_unique<CDWARF2Lines>(
            site, 5, dump.line_section.data(), dump.line_section.size(), dump.big_endian,
            dump.address8, std::make_shared<CDWARF2Strings>(nullptr, 0u));
        // The common reader starts the first pass with the producer of the units: GNU's.
        t.lines->BeginLines(1, 0);
    }
    // The order of these members matters: the reader inside t is built from the bytes in dump and
    // from site. Members are destroyed in reverse order, so t goes first, while both still exist.
    DumpedProgram dump;
    SourcePassLineSite site;
    SourcePassTables t;
};

TEST(UnitSourcePasses, FileAndDirectoryMapsEqualTheLineProgramTables) {
    const std::vector<std::string> programs = SourcePrograms();
    ASSERT_EQ(programs.size(), 3u);
    for (const std::string& name : programs) {
        SCOPED_TRACE(name);
        LoadedProgram p(name);
        ASSERT_EQ(p.dump.units.size(), 2u);
        ASSERT_FALSE(p.dump.line_section.empty());
        // A temporary object is enough here, since what the pass produces stays in p.t.
        CUnitSourcePasses(p.t).ReadLineTables();
        EXPECT_TRUE(p.site.reports.empty());
        // The stage is reported once for both units together, with 2 as its number, and not once
        // for each unit.
        ASSERT_EQ(p.t.stages.size(), 1u);
        EXPECT_EQ(p.t.stages[0], std::make_pair(CUnitSourcePasses::kFilesStage, std::int64_t(2)));
        EXPECT_EQ(p.t.memory_reports, std::vector<std::string>{"AnalyseSrcInfoFileNames"});

        std::uint64_t directories = 0;
        // This set compares pointers while texts compares contents. Equal sizes mean one stored
        // string for each distinct directory: if two units both list the same three directories,
        // the total is 6, but both sets must hold 3.
        std::set<const char*> pooled;
        std::set<std::string> texts;
        for (std::uint32_t u = 0; u < p.dump.units.size(); ++u) {
            const DumpedProgram::Unit& unit = p.dump.units[u];
            const DumpedProgram::Table& table = p.dump.tables.at(unit.stmt);
            SCOPED_TRACE(unit.name);
            // The unit's include directories, in the program's order, pooled once for all
            // units.
            std::vector<std::string> got;
            // Several directories share one unit offset as their key, so the whole range is
            // collected. Comparing vectors checks the order as well as the contents.
            const auto range = p.t.includes.directories.equal_range(unit.offset);
            for (auto at = range.first; at != range.second; ++at) {
                got.push_back(at->second);
                pooled.insert(at->second);
            }
            texts.insert(table.directories.begin(), table.directories.end());
            EXPECT_EQ(got, table.directories);
            directories += table.directories.size();
            // Each file number: the unit's own file (the same path as the unit) maps to the
            // unit's record, any other file to a record of its full path.
            ASSERT_FALSE(table.files.empty());
            const std::string unit_path = p.t.entries.At(u)->name;
            // File numbers are counted from 1 here whatever the table's version, so number n
            // stands for entry n - 1 of the dumped list.
            for (std::uint32_t n = 1; n <= table.files.size(); ++n) {
                const auto& [file, index] = table.files[n - 1];
                std::string directory = unit.dir;
                // With index 1, a version 5 table takes directories[1] as it is listed, while an
                // older one takes directories[0] and joins it to the unit's directory. Index 0 of
                // an older table leaves the unit's directory in place.
                if (table.version >= 5)
                    directory = table.directories.at(index);
                else if (index != 0)
                    directory = FullPath(unit.dir, table.directories.at(index - 1));
                const std::string path = FullPath(directory, file);
                const auto mapped = p.t.file_map.find({u, n});
                ASSERT_NE(mapped, p.t.file_map.end()) << path;
                if (path == unit_path)
                    EXPECT_EQ(mapped->second, p.t.table.IndexOfKey(unit.offset)) << path;
                // Applies to the unit's own file too: the record found through the unit's key must
                // also carry the full path as its name.
                EXPECT_EQ(std::string(p.t.table.NameOf(mapped->second)), path);
            }
        }
        EXPECT_EQ(p.t.includes.count, directories);
        EXPECT_EQ(p.t.includes.directories.size(), directories);
        // Both units have the same directories, pooled once.
        EXPECT_EQ(pooled.size(), texts.size());
        // Makes sure that the units really share directories; without any sharing, the comparison
        // of the two sets above would prove nothing.
        EXPECT_LT(texts.size(), directories);
        // Two units and the three headers each once.
        EXPECT_EQ(p.t.table.Elements(), 5);
    }
}

TEST(UnitSourcePasses, MacrosOfEachUnitReachTheMacroReader) {
    // Gives the expected section and attribute number for each fixture. A new fixture program
    // needs a row here, because the lookup with at() throws for an unknown name.
    const std::map<std::string, std::pair<std::string, std::uint32_t>> forms = {
        {"macinfo_dwarf2", {".debug_macinfo", 0x43}},
        {"gnu_macro_dwarf4", {".debug_macro", 0x2119}},
        {"macro_dwarf5", {".debug_macro", 0x79}},
    };
    for (const std::string& name : SourcePrograms()) {
        SCOPED_TRACE(name);
        LoadedProgram p(name);
        // Has to come before AnalyseMacros: the macro calls are checked against the file map that
        // this pass fills. The two temporary objects share their results through p.t.
        CUnitSourcePasses(p.t).ReadLineTables();
        // Drops the stage report of ReadLineTables, so the single entry expected below is the one
        // from the macro pass.
        p.t.stages.clear();
        CUnitSourcePasses(p.t).AnalyseMacros();
        const auto& [section, kind] = forms.at(name);
        const std::set<std::uint32_t>& shown = p.dump.macro_units[section];
        ASSERT_EQ(p.t.macro_calls.size(), p.dump.units.size());
        ASSERT_EQ(p.t.stages.size(), 1u);
        EXPECT_EQ(p.t.stages[0], std::make_pair(CUnitSourcePasses::kMacrosStage, std::int64_t(2)));
        for (std::size_t i = 0; i < p.t.macro_calls.size(); ++i) {
            const MacroCall& call = p.t.macro_calls[i];
            EXPECT_EQ(call.unit_offset, p.dump.units[i].offset);
            EXPECT_EQ(call.offset, static_cast<std::uint32_t>(p.dump.units[i].macro));
            // The offset must be one at which the dump shows a macro unit starting, in the section
            // that belongs to this fixture's form.
            EXPECT_EQ(shown.count(call.offset), 1u) << std::hex << call.offset;
            EXPECT_EQ(call.kind, kind);
            // The flag is expected on the final call alone: with two units, false and then true.
            EXPECT_EQ(call.last, i + 1 == p.t.macro_calls.size());
            // The unit's own file map: every file number of its line program.
            const std::size_t files =
                p.dump.tables.at(static_cast<std::uint32_t>(p.dump.units[i].stmt)).files.size();
            // The equal size together with the loop below shows that the call's map is exactly
            // this unit's part of file_map, with no number missing or added.
            ASSERT_EQ(call.files.size(), files);
            for (const auto& [number, index] : call.files)
                EXPECT_EQ(p.t.file_map.at({static_cast<std::uint32_t>(i), number}), index);
        }
    }
}

// The rows llvm-dwarfdump shows of each line program, end-of-sequence rows left out: (address,
// line, file number), by program offset.
std::map<std::uint32_t, std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>>>
DumpedRows(const std::string& elf) {
    // Rows stay in program order and repeated addresses are kept. The overlay test needs the order
    // to let the last row win, and the placement test needs the full count.
    std::map<std::uint32_t, std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>>>
        rows;
    std::istringstream lines(
        CommandOutput(std::string(XQ_LLVM_DWARFDUMP) + " --debug-line '" + elf + "'"));
    const std::regex table_start(R"(^debug_line\[0x([0-9a-f]+)\])");
    // The columns are address, line, column, file, ISA and discriminator; the column, ISA and
    // discriminator are matched but not captured. The fourth group takes the flags, where
    // end_sequence marks a row that lies just past the code and describes none itself.
    const std::regex row(R"(^0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s+\d+\s+\d+\s*(.*)$)");
    std::uint32_t table = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, table_start))
            table = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        else if (std::regex_match(line, m, row) &&
                 m[4].str().find("end_sequence") == std::string::npos)
            rows[table].emplace_back(std::stoull(m[1], nullptr, 16),
                                     static_cast<std::uint32_t>(std::stoul(m[2])),
                                     static_cast<std::uint32_t>(std::stoul(m[3])));
    }
    return rows;
}

TEST(UnitSourcePasses, RowsOfOverlaidUnitsGoIntoTheirLineGroups) {
    for (const std::string& name : SourcePrograms()) {
        SCOPED_TRACE(name);
        LoadedProgram p(name);
        const auto dumped = DumpedRows(std::string(XQ_SOURCE_PROGRAMS_DIR) + "/" + name + ".elf");
        CUnitSourcePasses passes(p.t);
        passes.ReadLineTables();
        std::uint64_t row_count = 0;
        for (const DumpedProgram::Unit& u : p.dump.units) {
            // With both units overlaid, their rows must land in the line group of each unit, and
            // placed has to stay empty.
            p.t.overlaid.insert(u.offset);
            row_count += dumped.at(static_cast<std::uint32_t>(u.stmt)).size();
        }
        // Read now because MapUnitLines releases the reader, as the null check after it shows. The
        // reserve is the count plus an eighth in integer arithmetic: 30 lines would give 30 + 3 =
        // 33.
        const std::uint64_t line_count = p.t.lines->LineCount();
        EXPECT_EQ(passes.MapUnitLines(), 1);
        EXPECT_EQ(p.t.lines, nullptr);
        EXPECT_EQ(p.t.reserved, line_count + line_count / 8);
        EXPECT_TRUE(p.t.placed.empty());
        for (std::uint32_t u = 0; u < p.dump.units.size(); ++u) {
            const DumpedProgram::Unit& unit = p.dump.units[u];
            SCOPED_TRACE(unit.name);
            // The last row at each address is the one kept.
            std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> want;
            for (const auto& [address, line, file] :
                 dumped.at(static_cast<std::uint32_t>(unit.stmt)))
                want[address] = {line, static_cast<std::uint32_t>(p.t.file_map.at({u, file}))};
            const AddressLineMap& rows = p.t.state.Group(unit.offset).rows;
            ASSERT_EQ(rows.size(), want.size());
            int marked = 0;
            for (const auto& [address, value] : rows) {
                ASSERT_EQ(want.count(address), 1u) << std::hex << address;
                EXPECT_EQ(value.file_line.line, want[address].first) << std::hex << address;
                EXPECT_EQ(value.file_line.file, want[address].second) << std::hex << address;
                marked += value.mark;
            }
            // One mark per collection, on its last row.
            EXPECT_GE(marked, 1);
        }
        EXPECT_GT(row_count, 0u);
    }
}

TEST(UnitSourcePasses, GlobalRowsArePlacedWithTheirEndsAndUnplacedOnesReported) {
    LoadedProgram p("macro_dwarf5");
    const auto dumped = DumpedRows(std::string(XQ_SOURCE_PROGRAMS_DIR) + "/macro_dwarf5.elf");
    CUnitSourcePasses passes(p.t);
    passes.ReadLineTables();
    // Makes placing fail for every row. The rows still appear in placed, and each is also reported
    // as unscopable, so both counts equal the number of dumped rows.
    p.t.place = false;
    p.t.temporary = {AddressLineRecord{0x10, {1, 2}, kNoEntry, 0, 0},
                     AddressLineRecord{0x20, {1, 3}, kNoEntry, 0, 0}};
    EXPECT_EQ(passes.MapUnitLines(), 1);
    std::size_t rows = 0;
    for (const auto& [table, list] : dumped)
        rows += list.size();
    ASSERT_EQ(p.t.placed.size(), rows);
    EXPECT_EQ(p.t.unscopable.size(), rows);
    // Within a collection each record ends where the next row starts; the last stands alone.
    for (std::size_t i = 0; i + 1 < p.t.placed.size(); ++i)
        if (!p.t.placed[i].last) {
            // For rows at 0x10, 0x14 and 0x18 in one collection, the first ends at 0x14 and the
            // second at 0x18. The third has last set and is skipped, since the record after it
            // belongs to another collection.
            EXPECT_EQ(p.t.placed[i].end_address, p.t.placed[i + 1].address);
            EXPECT_EQ(p.t.placed[i].end_line, p.t.placed[i + 1].line);
        }
    EXPECT_TRUE(p.t.placed.back().last);
    // The temporary line table is scoped afterwards, in order.
    EXPECT_EQ(p.t.scoped, (std::vector<std::uint64_t>{0x10, 0x20}));
}

// A unit outside the any-overlay area: rows are not placed; a marker row at the unit's start
// goes into the global rows, and on the Korva family the unit is warned about once.
TEST(UnitSourcePasses, UnitsOutsideTheOverlayAreaLeaveAMarkerRow) {
    struct Case {
        CUnitSourceServices::AreaKind area;
        int machine;
        std::size_t warnings;
    };
    // The program has two units, so one warning for each makes 2. A machine outside the family
    // gives none, and neither does a bad area, even on a family machine.
    const Case cases[] = {
        {CUnitSourceServices::AreaKind::good, CUnitSourcePasses::kKorvaMachine, 2},
        {CUnitSourceServices::AreaKind::good, CUnitSourcePasses::kKorvaMachine2, 2},
        {CUnitSourceServices::AreaKind::good, 8, 0},
        {CUnitSourceServices::AreaKind::bad, CUnitSourcePasses::kKorvaMachine, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        LoadedProgram p("gnu_macro_dwarf4");
        CUnitSourcePasses passes(p.t);
        passes.ReadLineTables();
        p.t.area = c.area;
        p.t.machine = c.machine;
        EXPECT_EQ(passes.MapUnitLines(), 1);
        EXPECT_TRUE(p.t.placed.empty());
        EXPECT_EQ(p.t.overlay_warnings.size(), c.warnings);
        // Guards the loop below, which would pass without checking anything if there were no rows.
        ASSERT_FALSE(p.t.state.rows.empty());
        for (const auto& [address, value] : p.t.state.rows) {
            // This is -1 as an unsigned number, the same value FileIndexOfLineFile returns when
            // there is no file.
            EXPECT_EQ(value.file_line.file, 0xFFFFFFFFu);
            EXPECT_EQ(value.file_line.line, 0u);
            EXPECT_EQ(value.pe + value.eb + value.mark, 0);
        }
    }
}

// A collection whose unit key names no entry contributes nothing; the others are kept.
TEST(UnitSourcePasses, CollectionsOfAUnitWithoutEntryAreSkipped) {
    LoadedProgram p("macinfo_dwarf2");
    CUnitSourcePasses passes(p.t);
    passes.ReadLineTables();
    const std::uint32_t first = p.dump.units[0].offset;
    const std::uint32_t second = p.dump.units[1].offset;
    // Both units are overlaid, so the missing entry is what sets them apart when the rows are
    // mapped.
    p.t.overlaid = {first, second};
    // The second unit's entry is gone by the time the rows are mapped.
    p.t.entries.At(1)->offset = 0x7FFFFFF0u;
    EXPECT_EQ(passes.MapUnitLines(), 1);
    // Shows that mapping went on for the unit that still has its entry. The second unit is checked
    // with count(), which looks for a group without adding one.
    EXPECT_FALSE(p.t.state.Group(first).rows.empty());
    EXPECT_EQ(p.t.state.groups.count(second), 0u);
}

// Files of a line program that the file table does not know, and a null name, give no index;
// a file whose path is part of the unit's name is not registered.
TEST(UnitSourcePasses, FilesOutsideTheTableAndPartsOfTheUnitNameAreNotAdded) {
    LoadedProgram p("gnu_macro_dwarf4");
    CUnitSourcePasses passes(p.t);
    passes.ReadLineTables();
    p.t.lines->BeginLines(1, 1);
    ASSERT_TRUE(p.t.lines->MoreLECs());
    EXPECT_EQ(passes.FileIndexOfLineFile(nullptr), -1);
    EXPECT_EQ(passes.FileIndexOfLineFile("/nowhere/none.c"), -1);
    CDWARFEntry& unit = *p.t.entries.At(0);
    // Taken before the calls, so an equal count afterwards shows that none of them registered a
    // file.
    const int files = p.t.table.Elements();
    passes.AddSourceFile(unit, "src_main.c", 9);
    passes.AddSourceFile(unit, "", 10);
    passes.AddSourceFile(unit, nullptr, 11);
    EXPECT_EQ(p.t.table.Elements(), files);
    EXPECT_EQ(p.t.file_map.count({0u, 9u}), 0u);
    EXPECT_EQ(p.t.file_map.count({0u, 10u}), 0u);
}

// Two collections of one overlaid unit with rows at one address: the later collection's row
// replaces the earlier one, and the last row of each collection is marked.
TEST(UnitSourcePasses, LaterCollectionsReplaceRowsAndLastRowsAreMarked) {
    // File 1 is u.c in the unit's directory, and file 2 is h.h in directory 1, which gives
    // /src/inc/h.h.
    dwarf_testing::LineUnit unit;
    unit.directories = {"inc"};
    unit.files = {{"u.c", 0}, {"h.h", 1}};
    dwarf_testing::LineProgram program;
    program.SetAddress(0x1000).SetFile(1).Copy();
    program.AdvancePc(4).AdvanceLine(1).Copy();
    program.AdvancePc(4).AdvanceLine(1).Copy();
    program.AdvancePc(8).EndSequence();
    // A new sequence starts again at line 1.
    program.SetAddress(0x1004).SetFile(2).AdvanceLine(8).Copy();
    program.AdvancePc(8).AdvanceLine(1).Copy();
    program.AdvancePc(4).EndSequence();
    unit.program = program.bytes();
    // The bytes and site are declared before the tables, so they outlive the reader that is built
    // from them and kept in t.
    const dwarf_testing::Bytes bytes = dwarf_testing::BuildLineUnit(unit);

    SourcePassLineSite site;
    SourcePassTables t;
    CDWARFEntry& u = t.AddUnit(0x0b, "/src/u.c", "/src");
    t.programs.emplace_back(u.index, 0);
    t.lines = std::make_unique<CDWARF2Lines>(site, 5, bytes.data(), bytes.size(), false, false,
                                             std::make_shared<CDWARF2Strings>(nullptr, 0u));
    t.lines->BeginLines(1, 0);
    t.overlaid.insert(0x0b);
    CUnitSourcePasses passes(t);
    passes.ReadLineTables();
    EXPECT_TRUE(site.reports.empty());
    // The unit's own file is its record; the header is added once.
    EXPECT_EQ(t.file_map.at({0u, 1u}), t.table.IndexOfKey(0x0b));
    const int header = t.table.IndexOfName("/src/inc/h.h");
    ASSERT_GE(header, 0);
    EXPECT_EQ(t.file_map.at({0u, 2u}), header);
    EXPECT_EQ(t.table.Elements(), 2);
    EXPECT_EQ(passes.MapUnitLines(), 1);

    struct Want {
        std::uint64_t address;
        std::int32_t file;
        std::uint32_t line;
        std::uint8_t mark;
    };
    const std::int32_t own = t.table.IndexOfKey(0x0b);
    const Want want[] = {
        {0x1000, own, 1, 0}, {0x1004, header, 9, 0}, {0x1008, own, 3, 1}, {0x100c, header, 10, 1}};
    const AddressLineMap& rows = t.state.Group(0x0b).rows;
    ASSERT_EQ(rows.size(), std::size(want));
    for (const Want& w : want) {
        SCOPED_TRACE(w.address);
        const auto at = rows.find(w.address);
        ASSERT_NE(at, rows.end());
        EXPECT_EQ(at->second.file_line.file, static_cast<std::uint32_t>(w.file));
        EXPECT_EQ(at->second.file_line.line, w.line);
        EXPECT_EQ(at->second.mark, w.mark);
    }
}

} // namespace
