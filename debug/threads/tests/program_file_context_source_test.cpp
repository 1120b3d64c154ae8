// The source lines, line addresses, symbol names and symbol values of the context over the symbol
// fixture programs, loaded onto the download bench's thread with their debug information read by
// the DWARF readers, against addr2line, gdb and nm of the same files.

#include "debug/targets/generic_handles.h"
#include "debug/tests/support/bench_program.h"
#include "debug/tests/support/symbol_fixture_programs.h"
#include "debug/threads/program_file_context.h"
#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using symbols_fixture::SymbolFixture;
using xq_test::NmFunctions;

// Keeps what follows the last slash, so "/src/units/main.c" becomes "main.c" and a path without a
// slash comes back whole. Both sides of a file comparison go through it, because the tools and the
// symbol table may spell the directory differently.
std::string SourceLeaf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rows of the line table as llvm-dwarfdump decodes them: address to the lines that start
// there (end-of-sequence rows left out).
std::map<std::uint64_t, std::set<std::uint32_t>> LineRows(const std::string& elf) {
    // Keyed by address with a set of lines, because several rows may share one address. Rows that
    // repeat both the address and the line collapse into one entry, so what a caller counts later
    // is distinct addresses per line, not raw rows.
    std::map<std::uint64_t, std::set<std::uint32_t>> rows;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "llvm-dwarfdump-14 --debug-line " + elf + " 2>/dev/null"))) {
        // Row lines of the dump begin with the address, so the "0x" prefix test drops headings and
        // file tables. An end-of-sequence row carries the first address past the code, which
        // belongs to no line.
        if (line.rfind("0x", 0) != 0 || line.find("end_sequence") != std::string::npos)
            continue;
        std::istringstream in(line);
        std::string address;
        std::uint32_t number = 0;
        if (in >> address >> number)
            rows[std::stoull(address, nullptr, 16) & 0xffffffffu].insert(number);
    }
    return rows;
}

// addr2line's file leaf and line of each address.
std::map<std::uint64_t, std::pair<std::string, std::uint32_t>>
Addr2Line(const SymbolFixture& f, const std::vector<std::uint64_t>& addresses) {
    // All addresses go into one command, since addr2line answers them in the order given, one
    // output line each. That order is what ties an answer back to its address below.
    std::ostringstream command;
    command << f.tool_prefix << "addr2line -e " << f.elf << std::hex;
    for (const std::uint64_t a : addresses)
        command << " 0x" << a;
    std::map<std::uint64_t, std::pair<std::string, std::uint32_t>> found;
    std::size_t i = 0;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command.str()))) {
        // Guards the index into the addresses against surplus output. Too few answers leave
        // entries out of the map, which the caller notices by comparing the sizes.
        if (i >= addresses.size())
            break;
        // The last colon separates the line number, so colons earlier in the path do no harm. For
        // "/src/main.c:12 (discriminator 2)" the leaf is "main.c", and strtoul stops at the blank
        // and gives 12. An unknown line printed as "?" becomes 0.
        const auto colon = line.rfind(':');
        const std::string number = line.substr(colon + 1);
        found[addresses[i++]] = {
            SourceLeaf(line.substr(0, colon)),
            static_cast<std::uint32_t>(std::strtoul(number.c_str(), nullptr, 10))};
    }
    return found;
}

// gdb's start address of `info line file:N`; 0 when gdb gives none.
std::map<std::uint32_t, std::uint64_t> GdbLineStarts(const SymbolFixture& f,
                                                     const std::string& file,
                                                     const std::vector<std::uint32_t>& lines) {
    // One gdb process runs a separate "info line" command for each number. The answers come back
    // in command order and are matched to the requested lines by that order, not by the number in
    // the text.
    std::string command = "gdb-multiarch -nx -batch";
    for (const std::uint32_t n : lines)
        command += " -ex 'info line " + file + ":" + std::to_string(n) + "'";
    std::map<std::uint32_t, std::uint64_t> starts;
    std::size_t i = 0;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(command + " " + f.elf + " 2>/dev/null"))) {
        if (line.rfind("Line ", 0) != 0 || i >= lines.size())
            continue;
        // The prefix "starts at address " is 18 characters long, so the conversion begins at the
        // "0x", which stoull accepts in base 16. A line that gdb knows but that holds no code is
        // worded differently, gets 0, and is passed over by the caller.
        const auto at = line.find("starts at address 0x");
        starts[lines[i++]] = at == std::string::npos
                                 ? 0
                                 : std::stoull(line.substr(at + 18), nullptr, 16) & 0xffffffffu;
    }
    return starts;
}

// nm's defined data symbols: name to the addresses of that name.
std::map<std::string, std::set<std::uint64_t>> NmData(const SymbolFixture& f) {
    // A name maps to a set because file-static variables of different units can share it. Only
    // symbols that nm marks as initialised or zero-filled data (D, d, B, b) are taken, so
    // functions and read-only data stay out.
    std::map<std::string, std::set<std::uint64_t>> data;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "nm --defined-only " + f.elf))) {
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name && type.size() == 1 &&
            std::string("DdBb").find(type[0]) != std::string::npos)
            data[name].insert(std::stoull(address, nullptr, 16) & 0xffffffffu);
    }
    return data;
}

// The 32-bit fixtures, loaded with the DWARF readers as the debugger's own program files are.
class ProgramFileContextSourceTest : public xq_test::SymbolFixtureProgramsTest {
protected:
    // A fixture program with its table and the fixture it is.
    struct Loaded : xq_test::bench_program {
        // The program is loaded by the base class from the fixture's ELF path. The fixture itself
        // is held by reference, so it must outlive this object; the tests pass elements that the
        // fixture list points to.
        explicit Loaded(const SymbolFixture& f) : xq_test::bench_program(f.elf), fixture(f) {}
        // Dereferences the table pointer without a test, so it is meant for use after the test has
        // asserted that the load result is empty.
        symbols::CHiSymbolTable& Hi() { return *context.HiSymbolTable(); }
        const SymbolFixture& fixture;
    };
};

// Takes addr2line as the reference and asks the context for the same address in four forms: source
// record, source position, line range and source handle. All four must agree with each other as
// well as with the tool.
TEST_F(ProgramFileContextSourceTest, LineAtEveryLineTableAddressIsAddr2LinesLine) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Loaded loaded(*f);
        ASSERT_EQ(loaded.result, "");
        std::vector<std::uint64_t> addresses;
        // An address with two lines has no single right answer: with rows {12} at one address and
        // {12, 14} at the next, only the first is compared. The tools may pick either line of the
        // second.
        for (const auto& [address, lines] : LineRows(f->elf))
            if (lines.size() == 1)
                addresses.push_back(address);
        // Keeps the test from passing on an empty or unreadable line table. The size check after
        // it makes sure each address got an answer before the map is read with at(), which would
        // throw on a missing key.
        ASSERT_GT(addresses.size(), 10u);
        const auto oracle = Addr2Line(*f, addresses);
        ASSERT_EQ(oracle.size(), addresses.size());
        for (const std::uint64_t a : addresses) {
            SCOPED_TRACE(std::to_string(a));
            const ProgramFileContext::SourceRecord record =
                loaded.context.SourceAtAddress(loaded.At(a), 0);
            EXPECT_EQ(record.line, oracle.at(a).second);
            // The table is asked directly so that the record's file handle can be checked against
            // the table's own index for the same source, and the file name against addr2line's
            // leaf.
            const auto source = loaded.Hi().SourceInfo(loaded.At(a), 0);
            EXPECT_EQ(record.file, loaded.Hi().FileIndex(source));
            EXPECT_EQ(SourceLeaf(loaded.Hi().FileName(source)), oracle.at(a).first);
            // The run requests' form of the same line.
            const SourcePosition position = loaded.context.LineAtAddress(loaded.At(a));
            EXPECT_TRUE(position.IsValid());
            EXPECT_EQ(position.line, record.line);
            // The line's range holds the address.
            TargetAddress start;
            TargetAddress end;
            const ProgramFileContext::SourceRecord ranged =
                loaded.context.SourceRangeAtAddress(loaded.At(a), start, end, 0);
            EXPECT_EQ(ranged.line, record.line);
            // The range is half open: the start may equal the address, while the end must lie
            // beyond it. For a line covering 0x400 to 0x410, address 0x400 belongs to it and 0x410
            // does not.
            EXPECT_LE(start.value, a);
            EXPECT_LT(a, end.value);
            // The handle form names the same line.
            TargetAddress lookedUp;
            const CGenericSourceHandle handle =
                loaded.context.SourceHandleAtAddress(loaded.At(a), lookedUp, 0);
            EXPECT_EQ(lookedUp.value, a);
            EXPECT_EQ(handle.high, source);
        }
        // Far from any code there is no line.
        const ProgramFileContext::SourceRecord none =
            loaded.context.SourceAtAddress(loaded.At(0x10), 0);
        EXPECT_EQ(none.file, handles::NullFileHandle());
        EXPECT_EQ(none.line, 0u);
        EXPECT_FALSE(loaded.context.LineAtAddress(loaded.At(0x10)).IsValid());
    }
}

// Collects the lines that have code in each unit, asks gdb where each starts, and compares that
// with the context's two queries from line to address. It also checks that the context reports
// whether a line has more than one place.
TEST_F(ProgramFileContextSourceTest, AddressOfALineIsWhereGdbStartsIt) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Loaded loaded(*f);
        ASSERT_EQ(loaded.result, "");
        // The lines of each unit's own file, by the file the table gives their code, with the
        // number of rows each line has there.
        std::map<std::string, std::pair<handles::FileHandle, std::map<std::uint32_t, int>>> units;
        for (const auto& [address, lines] : LineRows(f->elf)) {
            const auto source = loaded.Hi().SourceInfo(loaded.At(address), 0);
            if (loaded.Hi().IsABadHandle(source))
                continue;
            const std::string leaf = SourceLeaf(loaded.Hi().FileName(source));
            // The length is tested first because size() - 2 is unsigned and would wrap for a
            // shorter name. Code that comes from a header is left out by the suffix test.
            if (leaf.size() < 2 || leaf.compare(leaf.size() - 2, 2, ".c") != 0)
                continue;
            units[leaf].first = loaded.Hi().FileIndex(source);
            for (const std::uint32_t n : lines)
                ++units[leaf].second[n];
        }
        // The fixture programs are built from three C units. A smaller number would mean that a
        // unit's line information was not found, and the comparison below would silently cover
        // less.
        ASSERT_EQ(units.size(), 3u);
        std::size_t compared = 0;
        std::size_t repeated = 0;
        for (const auto& [leaf, unit] : units) {
            SCOPED_TRACE(leaf);
            std::vector<std::uint32_t> lines;
            for (const auto& [n, rows] : unit.second)
                lines.push_back(n);
            const auto starts = GdbLineStarts(*f, leaf, lines);
            for (const std::uint32_t n : lines) {
                // A line for which gdb gave no start has nothing to be compared with. The count of
                // compared lines, checked after the loop, keeps this skip from emptying the test.
                if (starts.count(n) == 0 || starts.at(n) == 0)
                    continue;
                ProgramFileContext::SourceCoordinates at{unit.first, n};
                TargetAddress address(0, TargetAddress::kind_32);
                ASSERT_TRUE(loaded.context.AddressOfLine(at, address, 0)) << n;
                EXPECT_EQ(address.value, starts.at(n)) << "line " << n;
                EXPECT_EQ(at.line, n);
                // Fresh coordinates are used for the second query, so its result cannot depend on
                // anything the first one left in its own argument.
                ProgramFileContext::SourceCoordinates again{unit.first, n};
                TargetAddress lineAddress;
                // Starts as true so that a line with a single row proves the call writes the flag:
                // it must come back false.
                bool several = true;
                const CGenericSourceHandle handle =
                    loaded.context.SourceLineAt(again, lineAddress, several, 0);
                EXPECT_FALSE(handle.high == handles::NullHiSourceHandle()) << n;
                EXPECT_EQ(lineAddress.value, starts.at(n)) << n;
                // A line of several rows has several places, each of which may be the one meant.
                const bool manyRows = unit.second.at(n) > 1;
                EXPECT_EQ(several, manyRows) << n;
                repeated += manyRows ? 1 : 0;
                ++compared;
            }
        }
        EXPECT_GT(compared, 10u);
        // At least three lines with several rows must have been met, otherwise the flag for
        // several places would have been checked for its false value alone.
        EXPECT_GE(repeated, 3u);
        // A null file has no line; the address is left alone.
        ProgramFileContext::SourceCoordinates nowhere{handles::NullFileHandle(), 3};
        TargetAddress untouched(0x1234, TargetAddress::kind_32);
        EXPECT_FALSE(loaded.context.AddressOfLine(nowhere, untouched, 0));
        EXPECT_EQ(untouched.value, 0x1234u);
    }
}

// Checks that a lookup anywhere in a function gives the whole function, with nm's start and size
// as the reference, and that an address outside the code gives no range.
TEST_F(ProgramFileContextSourceTest, FunctionRangesAreNmsSizedFunctions) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Loaded loaded(*f);
        ASSERT_EQ(loaded.result, "");
        std::size_t compared = 0;
        for (const auto& [address, function] : NmFunctions(*f)) {
            SCOPED_TRACE(function.first);
            TargetAddress start;
            TargetAddress end;
            // The function's first byte, one inside it (maybe in a nested block) and its last.
            for (const std::uint64_t at : {address, address + 8, address + function.second - 1}) {
                ASSERT_TRUE(loaded.context.FindFunctionRange(loaded.At(at), start, end)) << at;
                EXPECT_EQ(start.value, address);
                EXPECT_EQ(end.value, address + function.second);
            }
            ++compared;
        }
        EXPECT_GE(compared, 5u);
        TargetAddress start;
        TargetAddress end;
        EXPECT_FALSE(loaded.context.FindFunctionRange(loaded.At(0x10), start, end));
    }
}

// Covers the scope at a function's start, outside the code, at the frame's PC and without a frame,
// and then the list of source files.
TEST_F(ProgramFileContextSourceTest, ScopesAtFunctionsAndTheFilesOfTheProgram) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Loaded loaded(*f);
        ASSERT_EQ(loaded.result, "");
        symbols::CHiSymbolTable& hi = loaded.Hi();
        for (const auto& [address, function] : NmFunctions(*f)) {
            SCOPED_TRACE(function.first);
            TargetAddress lookedUp;
            const CGenericScopeHandle scope =
                loaded.context.ScopeAtAddress(loaded.At(address), lookedUp);
            EXPECT_EQ(scope.kind, 1);
            EXPECT_EQ(lookedUp.value, address);
            const auto table = scope.high;
            ASSERT_FALSE(hi.IsABadHandle(table));
            // The scope found at an address may be a block inside the function, so FuncScope first
            // goes to the enclosing function before its symbol's name is compared with nm's.
            EXPECT_STREQ(hi.Name(hi.SymHandle(hi.FuncScope(table))), function.first.c_str());
        }
        // Outside every scope: the null scope of kind 0.
        TargetAddress lookedUp;
        const CGenericScopeHandle none = loaded.context.ScopeAtAddress(loaded.At(0x10), lookedUp);
        EXPECT_EQ(none.kind, 0);
        EXPECT_EQ(lookedUp.value, 0x10u);
        // The current scope is that of the thread's frame PC; without the frame, the global one.
        TargetAddress pc;
        ASSERT_TRUE(loaded.bench.thread.GetFramePC(pc, true));
        const CGenericScopeHandle framed = loaded.context.ScopeAtAddress(pc, lookedUp);
        const CGenericScopeHandle current = loaded.context.CurrentScope(false);
        EXPECT_EQ(current.kind, framed.kind);
        EXPECT_EQ(current.high, framed.high);
        {
            // The guard lives for this block alone, so the frame is used again afterwards. While
            // it lives, CurrentScope must answer with the global scope although the thread has a
            // PC.
            FrameIndependentLookup independent(loaded.context);
            const CGenericScopeHandle global = loaded.context.CurrentScope(true);
            EXPECT_EQ(global.kind, 1);
            // It is the table's global scope, which holds the program's global counter.
            EXPECT_EQ(global.high, handles::GlobalScopeHandle());
            std::vector<handles::HiSymHandle> found;
            // Exactly one counter is expected here: the others of that name are not visible from
            // the global scope.
            EXPECT_EQ(hi.LookUp(global.high, "counter", found, -2), 1);
        }
        // The program's files with source: the three units among them.
        std::vector<std::pair<std::string, handles::FileHandle>> files;
        const std::size_t added = loaded.context.SourceFiles(files, true, false);
        // The returned number counts the entries added by the call. It equals the list's size here
        // because the list started empty.
        EXPECT_EQ(added, files.size());
        std::set<std::string> leaves;
        for (const auto& entry : files)
            leaves.insert(SourceLeaf(entry.first));
        for (const char* unit : {"main.c", "first.c", "second.c"})
            EXPECT_EQ(leaves.count(unit), 1u) << unit;
    }
}

// Compares the name chosen for a data address under different flag values: the debug information's
// label, an ELF symbol's name, or nothing when the address is asked for as code.
TEST_F(ProgramFileContextSourceTest, DebugInformationNamesWinUnlessSkipped) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Loaded loaded(*f);
        ASSERT_EQ(loaded.result, "");
        const auto data = NmData(*f);
        // The inverse of the name table. Several names can stand for one address, so an answer
        // taken from the ELF symbols is accepted when it is any one of them.
        std::map<std::uint64_t, std::set<std::string>> namesAt;
        for (const auto& [name, addresses] : data)
            for (const std::uint64_t a : addresses)
                namesAt[a].insert(name);
        std::size_t named = 0;
        for (const auto& [name, addresses] : data) {
            for (const std::uint64_t a : addresses) {
                symbols::CHiSymbolTable::SymDeque labels;
                loaded.Hi().Labels(loaded.At(a), 2, labels, 0);
                // A data symbol for which the debug information has no label cannot show which
                // source wins, so it is passed over. The count at the end makes sure enough were
                // left.
                if (labels.empty())
                    continue;
                SCOPED_TRACE(name);
                TargetAddress lookedUp;
                EXPECT_EQ(loaded.context.AddressToSymbol(loaded.At(a), lookedUp, 0, 0),
                          loaded.Hi().Name(labels.front()));
                // Without the debug information an ELF symbol of the address answers.
                EXPECT_EQ(namesAt.at(a).count(
                              loaded.context.AddressToSymbol(loaded.At(a), lookedUp, 0x80, 0)),
                          1u);
                // A data symbol is no code.
                EXPECT_EQ(loaded.context.AddressToSymbol(loaded.At(a), lookedUp, 0x100, 0), "");
                EXPECT_EQ(loaded.context.AddressToSymbol(loaded.At(a), lookedUp, 0x200, 0),
                          loaded.Hi().Name(labels.front()));
                ++named;
            }
        }
        EXPECT_GT(named, 5u);
    }
}

// Checks variables by their location, with nm as the reference, and enumerators by their constant.
// The kind that SymbolValue reports tells the cases apart: 32 for these variables, 8 for an
// enumerator and 1 for a bad symbol.
TEST_F(ProgramFileContextSourceTest, ValuesOfVariablesAndEnumerators) {
    struct Enumerator {
        const char* name;
        std::int32_t value;
    };
    // tallies.h's enumeration, as gdb prints the enumerators.
    const Enumerator enumerators[] = {{"colour_red", 1}, {"colour_green", 2}, {"colour_blue", 7}};
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Loaded loaded(*f);
        ASSERT_EQ(loaded.result, "");
        symbols::CHiSymbolTable& hi = loaded.Hi();
        std::size_t compared = 0;
        for (const auto& [name, addresses] : NmData(*f)) {
            SCOPED_TRACE(name);
            std::vector<handles::HiSymHandle> found;
            hi.LookUpAllScopes(name.c_str(), found, -2);
            // Gathers the locations of all variables with this name. For a name used in three
            // units the three symbols must together give exactly nm's three addresses, so a
            // missing one and an invented one both fail.
            std::set<std::uint64_t> located;
            for (const handles::HiSymHandle& symbol : found) {
                if (hi.Kind(symbol) != symbols::CHiSymbolTable::sk_var)
                    continue;
                const CGenericSymHandle generic(symbol, &loaded.context, 1);
                std::uint32_t kind = 0;
                const variant value = loaded.context.SymbolValue(generic, kind);
                EXPECT_EQ(kind, 32u);
                located.insert(value.to_uint64());
                // A static's location does not depend on the frame.
                FrameIndependentLookup independent(loaded.context);
                std::uint32_t unframed = 0;
                EXPECT_EQ(loaded.context.SymbolValue(generic, unframed).to_uint64(),
                          value.to_uint64());
                EXPECT_EQ(unframed, 32u);
            }
            // A name that has no variable in the debug information is not a mismatch, for instance
            // one that the linker or the C library supplied. It is left out of the count.
            if (!located.empty()) {
                EXPECT_EQ(located, addresses);
                ++compared;
            }
        }
        // counter (three of them), first_nodes, first_colour, second_node, ...
        EXPECT_GE(compared, 5u);
        for (const Enumerator& e : enumerators) {
            SCOPED_TRACE(e.name);
            std::vector<handles::HiSymHandle> found;
            // Asks for at least one match rather than exactly one, since a header's enumeration
            // can be described once for each unit that includes it. The first match is enough, as
            // the values are the same.
            ASSERT_GT(hi.LookUpAllScopes(e.name, found, -2), 0);
            const CGenericSymHandle generic(found.front(), &loaded.context, 1);
            std::uint32_t kind = 0;
            const variant value = loaded.context.SymbolValue(generic, kind);
            EXPECT_EQ(kind, 8u);
            EXPECT_EQ(value.to_int64(), e.value);
        }
        // A bad symbol has no value.
        std::uint32_t kind = 0;
        const variant none = loaded.context.SymbolValue(CGenericSymHandle(), kind);
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(none.to_int64(), 0);
    }
}

} // namespace
