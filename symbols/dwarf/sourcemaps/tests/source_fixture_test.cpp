// The source queries of the C fixture programs (every DWARF version, both byte orders, 32 and 64
// bit, with and without optimisation) against the tools that read the same files: the line rows
// llvm-dwarfdump-14 lists inside the functions' ranges (line_rows.py), addr2line on the rows'
// addresses and gdb-multiarch's `info line`.
//
// Normalisations, the same for every comparison:
// - Files compare by base name: the reader names a file by its path joined with the unit's
//   compile directory, the tools by the name the line table gives.
// - Rows of line 0 are left out. Of several rows at one address, addr2line takes the last; gdb
//   and the reader take the last statement row, or the last row where none is a statement.
// - addr2line's " (discriminator N)" suffix is dropped.
// - gdb's `info line FILE:N` is asked only for lines that are sure (line_rows.py): every row a
//   statement, alone at its address and inside a function. gdb finds a line's code among its
//   statement rows only, the reader among all its rows and only the row it keeps at an address.
//   gdb's end of a line is the next row's address; the reader's is also capped where the
//   line's scope ends (a nested block, say), so the reader's end lies above its start and at or
//   below gdb's, and equals it where no scope ends in between.
// - A line's instances are the reader's records of that file and line: one at each address
//   whose kept row has that line, and records the reader derives where a nested scope ends
//   (marked derived), which no row stands for.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"

namespace {

using symbols::CDWARF;
using SrcH = handles::HiSourceHandle;

struct FixtureRow {
    std::uint64_t address = 0;
    int line = 0;
    std::string file;
    bool stmt = false;
    // The row the reader keeps at the address, and the number of distinct lines there.
    int kept_line = 0;
    std::string kept_file;
    int lines_here = 1;
};

struct FixtureLines {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> functions;
    std::vector<FixtureRow> rows;
    // Every row marked as a statement (address, line and file only).
    std::vector<FixtureRow> statements;
    std::set<std::pair<std::string, int>> unsure;
};

using dwarf_testing::CommandOutput;

FixtureLines ReadFixtureLines(const std::string& elf) {
    FixtureLines lines;
    std::istringstream in(CommandOutput("/usr/bin/python3 " + std::string(XQ_LINE_ROWS_SCRIPT) +
                                        " " + XQ_LLVM_DWARFDUMP + " '" + elf + "'"));
    std::string word;
    while (in >> word) {
        if (word == "function") {
            std::uint64_t start = 0, end = 0;
            in >> std::hex >> start >> end;
            lines.functions.emplace_back(start, end);
        } else if (word == "row") {
            FixtureRow r;
            int stmt = 0;
            in >> std::hex >> r.address >> std::dec >> r.line >> r.file >> stmt >> r.kept_line >>
                r.kept_file >> r.lines_here;
            r.stmt = stmt != 0;
            lines.rows.push_back(r);
        } else if (word == "statement") {
            FixtureRow r;
            in >> std::hex >> r.address >> std::dec >> r.line >> r.file;
            r.stmt = true;
            lines.statements.push_back(r);
        } else if (word == "unsure") {
            std::pair<std::string, int> line;
            in >> line.first >> std::dec >> line.second;
            lines.unsure.insert(line);
        }
    }
    return lines;
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The C programs of the fixture manifest, with the binutils prefix that reads each.
struct CFixture {
    std::string name;
    std::string elf;
    std::string binutils;
};

std::vector<CFixture> CFixtures() {
    std::vector<CFixture> fixtures;
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name, elf, walk;
    while (manifest >> name >> elf >> walk) {
        const char* prefix = nullptr;
        if (name.rfind("c_be_", 0) == 0 || name.rfind("clang_be_", 0) == 0)
            prefix = "mips-linux-gnu-";
        else if (name.rfind("c_le_", 0) == 0)
            prefix = "mipsel-linux-gnu-";
        else if (name.rfind("c_r6be_", 0) == 0)
            prefix = "mipsisa64r6-linux-gnuabi64-";
        else if (name.rfind("c_r6el_", 0) == 0)
            prefix = "mipsisa64r6el-linux-gnuabi64-";
        if (prefix != nullptr)
            fixtures.push_back({name, elf, prefix});
    }
    return fixtures;
}

// One fixture loaded through the DWARF table maker, its reader queried in the multiplexer's
// context.
struct LoadedFixture {
    explicit LoadedFixture(const std::string& elf) : program(manager, 1, elf) {
        file = program.mux->FileOfOwner(program.main_owner);
        context = std::make_unique<CObjFileMuxContext>(*program.mux, "LoadedFixture");
        reader =
            file == nullptr ? nullptr : dynamic_cast<CDWARF*>(program.mux->HiSymbolTableOf(file));
    }
    // The file handle whose name has that base name; the null handle for none.
    handles::FileHandle FileNamed(const std::string& base) {
        symbols::CDWARFFileTable& table = *reader->SharedFileTable();
        for (int i = 0; i < table.Elements(); ++i) {
            if (BaseOf(table.NameOf(i)) == base)
                return table.Index(table.NameOf(i));
        }
        return handles::NullFileHandle();
    }
    std::string FileLineAt(std::uint64_t address, int kind) {
        const SrcH s = reader->SourceInfoImpl(address, kind, 0);
        if (reader->IsABadHandle(s))
            return "none";
        return BaseOf(reader->FileName(s)) + ":" + std::to_string(reader->LineNo(s));
    }

    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program;
    CObjFile* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
    CDWARF* reader = nullptr;
};

class SourceFixtures : public ::testing::TestWithParam<CFixture> {};

TEST_P(SourceFixtures, EveryRowAddressHasTheRowsLine) {
    const CFixture& fixture = GetParam();
    const FixtureLines lines = ReadFixtureLines(fixture.elf);
    ASSERT_FALSE(lines.rows.empty()) << fixture.name;
    LoadedFixture loaded(fixture.elf);
    ASSERT_NE(loaded.reader, nullptr) << fixture.name;
    int wrong = 0;
    for (const FixtureRow& r : lines.rows) {
        const std::string expected = r.kept_file + ":" + std::to_string(r.kept_line);
        const std::string found = loaded.FileLineAt(r.address, 2);
        if (found != expected && ++wrong <= 5)
            ADD_FAILURE() << fixture.name << " at 0x" << std::hex << r.address << ": " << found
                          << ", the row says " << expected;
    }
    EXPECT_EQ(wrong, 0) << fixture.name << " of " << lines.rows.size() << " rows";
}

TEST_P(SourceFixtures, AddressesAgreeWithAddr2line) {
    const CFixture& fixture = GetParam();
    const FixtureLines lines = ReadFixtureLines(fixture.elf);
    ASSERT_FALSE(lines.rows.empty()) << fixture.name;
    std::ostringstream addresses;
    for (const FixtureRow& r : lines.rows)
        addresses << " 0x" << std::hex << r.address;
    std::istringstream answers(CommandOutput("/usr/bin/" + fixture.binutils + "addr2line -e '" +
                                             fixture.elf + "'" + addresses.str()));
    LoadedFixture loaded(fixture.elf);
    ASSERT_NE(loaded.reader, nullptr) << fixture.name;
    int wrong = 0;
    std::size_t i = 0;
    for (std::string answer; std::getline(answers, answer) && i < lines.rows.size(); ++i) {
        const std::size_t discriminator = answer.find(" (discriminator");
        if (discriminator != std::string::npos)
            answer.erase(discriminator);
        const FixtureRow& r = lines.rows[i];
        // The tool takes the last row of an address: the rows were read alike.
        EXPECT_EQ(BaseOf(answer), r.file + ":" + std::to_string(r.line));
        // The reader takes it too, but where a statement row of the address comes before a
        // last row that is none: there the statement's line is the address's.
        const bool last_states = r.kept_file == r.file && r.kept_line == r.line;
        const std::string expected =
            last_states ? BaseOf(answer) : r.kept_file + ":" + std::to_string(r.kept_line);
        const std::string found = loaded.FileLineAt(r.address, 2);
        if (found != expected && ++wrong <= 5)
            ADD_FAILURE() << fixture.name << " at 0x" << std::hex << r.address << ": " << found
                          << (last_states ? ", addr2line says " : ", the statement row says ")
                          << expected;
    }
    EXPECT_EQ(i, lines.rows.size()) << fixture.name;
    EXPECT_EQ(wrong, 0) << fixture.name;
}

// "Line N of "F" starts at address 0xA <...> and ends at 0xB <...>." as (A, B); (0, 0) for any
// other answer.
std::pair<std::uint64_t, std::uint64_t> GdbLineRange(const std::string& answer) {
    const std::size_t starts = answer.find("starts at address 0x");
    const std::size_t ends = answer.find("and ends at 0x");
    if (starts == std::string::npos || ends == std::string::npos)
        return {0, 0};
    return {std::stoull(answer.substr(starts + 20), nullptr, 16),
            std::stoull(answer.substr(ends + 14), nullptr, 16)};
}

// "Line N of ..." as N; -1 for any other answer.
int GdbLineNumber(const std::string& answer) {
    return answer.rfind("Line ", 0) == 0 ? std::stoi(answer.substr(5)) : -1;
}

TEST_P(SourceFixtures, LinesAndAddressesAgreeWithGdb) {
    const CFixture& fixture = GetParam();
    const FixtureLines lines = ReadFixtureLines(fixture.elf);
    ASSERT_FALSE(lines.rows.empty()) << fixture.name;
    // The sure lines, each once, and the addresses that hold one line.
    std::set<std::pair<std::string, int>> sure;
    std::vector<std::uint64_t> single;
    for (const FixtureRow& r : lines.rows) {
        if (lines.unsure.count({r.file, r.line}) == 0)
            sure.insert({r.file, r.line});
        if (r.lines_here == 1)
            single.push_back(r.address);
    }
    // Optimised programs may have no sure line; every program has addresses of one line.
    if (fixture.name.find("_O2") == std::string::npos)
        EXPECT_FALSE(sure.empty()) << fixture.name;
    ASSERT_FALSE(single.empty()) << fixture.name;
    std::string command = std::string(XQ_GDB) + " -nx -batch";
    for (const auto& line : sure)
        command += " -ex 'info line " + line.first + ":" + std::to_string(line.second) + "'";
    std::ostringstream at;
    for (const std::uint64_t address : single)
        at << " -ex 'info line *0x" << std::hex << address << "'";
    command += at.str() + " '" + fixture.elf + "' 2>&1";
    std::istringstream answers(CommandOutput(command));
    LoadedFixture loaded(fixture.elf);
    ASSERT_NE(loaded.reader, nullptr) << fixture.name;
    int wrong = 0, capped = 0;
    std::string answer;
    for (const auto& line : sure) {
        ASSERT_TRUE(std::getline(answers, answer)) << fixture.name;
        const auto range = GdbLineRange(answer);
        const SrcH s =
            loaded.reader->SourceInfo(loaded.FileNamed(line.first), line.second, 2, false);
        const std::uint64_t start = loaded.reader->LineStartAddrImpl(s);
        const std::uint64_t end = loaded.reader->LineEndAddrImpl(s);
        const bool agrees = start == range.first && end > start && end <= range.second;
        capped += agrees && end != range.second ? 1 : 0;
        if (!agrees && ++wrong <= 5)
            ADD_FAILURE() << fixture.name << " " << line.first << ":" << line.second << " [0x"
                          << std::hex << start << ", 0x" << end << "), gdb: " << answer;
    }
    for (const std::uint64_t address : single) {
        ASSERT_TRUE(std::getline(answers, answer)) << fixture.name;
        const SrcH s = loaded.reader->SourceInfoImpl(address, 2, 0);
        if (loaded.reader->LineNo(s) != GdbLineNumber(answer) && ++wrong <= 5)
            ADD_FAILURE() << fixture.name << " *0x" << std::hex << address << ": line " << std::dec
                          << loaded.reader->LineNo(s) << ", gdb: " << answer;
    }
    EXPECT_EQ(wrong, 0) << fixture.name;
    // Capping by a scope is the exception.
    EXPECT_LE(capped * 4, static_cast<int>(sure.size())) << fixture.name;
}

TEST_P(SourceFixtures, TheInstancesOfALineAreItsRows) {
    const CFixture& fixture = GetParam();
    const FixtureLines lines = ReadFixtureLines(fixture.elf);
    ASSERT_FALSE(lines.rows.empty()) << fixture.name;
    std::map<std::pair<std::string, int>, std::set<std::uint64_t>> rows_of, statements_of;
    for (const FixtureRow& r : lines.rows)
        rows_of[{r.kept_file, r.kept_line}].insert(r.address);
    for (const FixtureRow& r : lines.statements)
        statements_of[{r.file, r.line}].insert(r.address);
    LoadedFixture loaded(fixture.elf);
    ASSERT_NE(loaded.reader, nullptr) << fixture.name;
    CDWARF& reader = *loaded.reader;
    const std::uint32_t owner = loaded.program.main_owner;
    int several = 0, wrong = 0;
    for (const auto& line : rows_of) {
        const SrcH first =
            reader.SourceInfo(loaded.FileNamed(line.first.first), line.first.second, 2, false);
        ASSERT_FALSE(reader.IsABadHandle(first)) << line.first.first << ":" << line.first.second;
        std::vector<SrcH> instances;
        const int count = reader.ObjectInstances(first, instances);
        EXPECT_EQ(count, static_cast<int>(instances.size()));
        EXPECT_EQ(reader.IsOneOfMany(first), count > 1);
        std::set<std::uint64_t> starts, derived;
        for (const SrcH& instance : instances) {
            EXPECT_EQ(instance.Owner(), owner);
            const auto& record =
                reader.AddressRecordOfPosition(reader.AddressMapPositionOfSource(instance.Index()));
            (record.derived != 0 ? derived : starts).insert(reader.LineStartAddrImpl(instance));
        }
        several += line.second.size() > 1 ? 1 : 0;
        // Every row of the line is an instance; a derived record stands where no row is; and
        // where another line's row is kept, a statement of the line is an instance as well.
        bool agrees =
            std::includes(starts.begin(), starts.end(), line.second.begin(), line.second.end());
        for (const std::uint64_t start : starts)
            agrees = agrees &&
                     (line.second.count(start) != 0 || statements_of[line.first].count(start) != 0);
        for (const std::uint64_t d : derived)
            agrees = agrees && line.second.count(d) == 0;
        if (!agrees && ++wrong <= 5)
            ADD_FAILURE() << fixture.name << " " << line.first.first << ":" << line.first.second
                          << ": " << starts.size() << " instances from rows, " << derived.size()
                          << " derived, " << line.second.size() << " rows";
    }
    EXPECT_EQ(wrong, 0) << fixture.name;
    // Optimised code compiles lines to several places.
    if (fixture.name.find("_O2") != std::string::npos)
        EXPECT_GT(several, 0) << fixture.name;
}

INSTANTIATE_TEST_SUITE_P(CPrograms, SourceFixtures, ::testing::ValuesIn(CFixtures()),
                         [](const ::testing::TestParamInfo<CFixture>& info) {
                             return info.param.name;
                         });

} // namespace
