// The script-facing tables of the board's demo built with debug information, loaded (symbols
// only) onto the download bench's thread with the DWARF readers, against the MIPS binutils
// reading the same file:
// - at every instruction of nm's functions, the function range the context finds starts at nm's
//   address of the function, and the source is addr2line's file (full path) and line; the code
//   that follows an address where more than one row of the line table starts is left out of the
//   line comparison (addr2line takes the last row there, gdb and the tables a statement row);
// - each line the tables give as the first with code at or after a line is at or after it, in
//   ascending order, and the source at each address listed for it, asked exactly, is that line;
// - the global symbols' variables are the data symbols nm shows that the debug information
//   describes as variables;
// - at the start of each function and lexical block of the debug information (objdump's), the
//   scopes listed are that one and each enclosing one up to its function, innermost first, each
//   with the parameters and variables objdump shows directly in it, in its order; an address in
//   no function has none.

#include "debug/tests/support/bench_program.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"
#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kAtOrBeforeInFunction = 1;
constexpr int kExactly = 2;
constexpr int kParameterKind = 2;
constexpr int kVariableKind = 3;
constexpr std::uint64_t kInstruction = 4;
const char* const kTablesOrders[] = {"be", "le"};

std::string DebugDemo(const std::string& order) {
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_debug_" + order + ".elf";
}

// The demo loaded with the DWARF readers in place of the table maker of the bench.
struct DebugDemoOnBench {
    explicit DebugDemoOnBench(const std::string& path)
        : previous(symbols::ReplaceTableMaker(symbols::DwarfTableMaker())), program(path) {
        symbols::ReplaceTableMaker(previous);
        program.context.useFrame = false;
    }
    ProgramSymbolTables* Tables() {
        return dynamic_cast<ProgramSymbolTables*>(program.context.programFile());
    }
    std::shared_ptr<const CSymbolTableMaker> previous;
    xq_test::bench_program program;
};

// Runs the check on the demo of each byte order, loaded.
template <class Check>
void OnEachDebugDemo(Check check) {
    for (const char* order : kTablesOrders) {
        SCOPED_TRACE(order);
        const std::string path = DebugDemo(order);
        DebugDemoOnBench demo(path);
        ASSERT_EQ(demo.program.result, "");
        ProgramSymbolTables* tables = demo.Tables();
        ASSERT_NE(tables, nullptr);
        check(demo, *tables, path);
    }
}

struct NmSymbol {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    char type = 0;
};

std::map<std::string, NmSymbol> NmSymbols(const std::string& path) {
    std::map<std::string, NmSymbol> symbols;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_NM) + " -S " + path))) {
        std::istringstream in(line);
        std::string address, size, type, name;
        if (in >> address >> size >> type >> name && type.size() == 1)
            symbols[name] = {std::stoull(address, nullptr, 16) & 0xFFFFFFFFu,
                             std::stoull(size, nullptr, 16), type[0]};
    }
    return symbols;
}

// addr2line's full path and line of each address.
std::map<std::uint64_t, std::pair<std::string, std::uint64_t>>
Addr2Line(const std::string& path, const std::vector<std::uint64_t>& addresses) {
    std::ostringstream command;
    command << XQ_MIPS_ADDR2LINE << " -e " << path << std::hex;
    for (const std::uint64_t a : addresses)
        command << " 0x" << a;
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> lines;
    std::size_t i = 0;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command.str()))) {
        if (i >= addresses.size())
            break;
        const std::string place = line.substr(0, line.find(' '));
        const std::size_t colon = place.rfind(':');
        const std::string number = colon == std::string::npos ? "" : place.substr(colon + 1);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            lines[addresses[i]] = {place.substr(0, colon), std::stoull(number)};
        ++i;
    }
    return lines;
}

// How many rows of the line table start at each address.
std::map<std::uint64_t, int> RowsAtAddresses(const std::string& path) {
    std::map<std::uint64_t, int> rows;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_MIPS_OBJDUMP) + " --dwarf=decodedline " + path))) {
        std::istringstream in(line);
        std::string file, number, address;
        if (in >> file >> number >> address && address.rfind("0x", 0) == 0 &&
            number.find_first_not_of("0123456789") == std::string::npos)
            ++rows[std::stoull(address, nullptr, 16) & 0xFFFFFFFFu];
    }
    return rows;
}

// The variables the debug information describes, by name.
std::set<std::string> DwarfVariables(const std::string& path) {
    std::set<std::string> names;
    bool variable = false;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_OBJDUMP) + " --dwarf=info " + path))) {
        if (line.find("DW_TAG_") != std::string::npos)
            variable = line.find("DW_TAG_variable") != std::string::npos;
        const std::size_t name = line.find("DW_AT_name");
        if (variable && name != std::string::npos)
            names.insert(line.substr(line.rfind(' ') + 1));
    }
    return names;
}

TEST(ProgramFileTables, FunctionsAndSourcesAtEveryInstructionAreNmsAndAddr2lines) {
    OnEachDebugDemo([](DebugDemoOnBench& demo, ProgramSymbolTables& tables,
                       const std::string& path) {
        const auto rows = RowsAtAddresses(path);
        std::map<std::uint64_t, std::uint64_t> function_of;
        for (const auto& [name, symbol] : NmSymbols(path))
            if ((symbol.type == 'T' || symbol.type == 't') && symbol.size > 0)
                for (std::uint64_t a = symbol.address; a < symbol.address + symbol.size;
                     a += kInstruction)
                    function_of[a] = symbol.address;
        ASSERT_FALSE(function_of.empty());
        // The line rows of MIPS16e code, and addr2line, give its addresses with the ISA bit; the
        // tables give the instruction's own (even) address. A function whose first row is odd
        // is such code.
        auto asked = [&rows](std::uint64_t address, std::uint64_t start) {
            return rows.count(start) == 0 && rows.count(start | 1u) != 0 ? address | 1u : address;
        };
        std::vector<std::uint64_t> addresses;
        for (const auto& [address, start] : function_of)
            addresses.push_back(asked(address, start));
        const auto oracle = Addr2Line(path, addresses);
        int compared = 0;
        for (const auto& [address, start] : function_of) {
            SCOPED_TRACE(address);
            TargetAddress from, to;
            ASSERT_TRUE(demo.program.context.FindFunctionRange(xq_test::bench_program::At(address),
                                                               from, to));
            EXPECT_EQ(from.value, start);
            EXPECT_GT(to.value, address);
            // The row that governs the address: the last to start at or below it.
            const auto known = oracle.find(asked(address, start));
            auto at = rows.upper_bound(asked(address, start));
            if (known == oracle.end() || at == rows.begin() || (--at)->second > 1)
                continue;
            handles::FileHandle file;
            std::uint64_t line = 0;
            ASSERT_TRUE(tables.SourceAt(address, kAtOrBeforeInFunction, file, line));
            SourceFileEntry record;
            ASSERT_TRUE(tables.FileRecord(file, record));
            EXPECT_EQ(record.FullPath(), known->second.first);
            EXPECT_EQ(line, known->second.second);
            ++compared;
        }
        EXPECT_GT(compared, 20);
    });
}

TEST(ProgramFileTables, FirstLinesWithCodeAscendAndHoldTheirAddresses) {
    OnEachDebugDemo([](DebugDemoOnBench&, ProgramSymbolTables& tables, const std::string&) {
        handles::FileHandle demo_c;
        for (const SourceFileEntry& record : tables.SourceFiles())
            if (record.DisplayName() == "demo.c")
                demo_c = record.File();
        ASSERT_NE(demo_c, handles::NullFileHandle());
        const std::int64_t count = tables.FileLineCount(demo_c);
        ASSERT_GT(count, 0);
        std::uint64_t previous = 0;
        int lines = 0;
        for (std::uint64_t from = 1; from <= static_cast<std::uint64_t>(count); ++from) {
            LineCode code;
            if (!tables.FirstLineWithCode(demo_c, from, code))
                break;
            SCOPED_TRACE(code.line);
            EXPECT_GE(code.line, from);
            EXPECT_GE(code.line, previous);
            ASSERT_FALSE(code.addresses.empty());
            for (const std::uint64_t address : code.addresses) {
                handles::FileHandle file;
                std::uint64_t line = 0;
                ASSERT_TRUE(tables.SourceAt(address, kExactly, file, line));
                EXPECT_EQ(file, demo_c);
                if (line == code.line)
                    continue;
                // Several lines start at the address, where the source record names another
                // of them: that line's code starts there too.
                LineCode there;
                ASSERT_TRUE(tables.FirstLineWithCode(demo_c, line, there));
                EXPECT_EQ(there.line, line);
                EXPECT_NE(std::find(there.addresses.begin(), there.addresses.end(), address),
                          there.addresses.end())
                    << std::hex << address;
            }
            lines += code.line != previous ? 1 : 0;
            previous = code.line;
        }
        EXPECT_GE(lines, 4);
    });
}

TEST(ProgramFileTables, TheGlobalVariablesAreNmsDataWithDebugInformation) {
    OnEachDebugDemo([](DebugDemoOnBench&, ProgramSymbolTables& tables, const std::string& path) {
        const std::set<std::string> described = DwarfVariables(path);
        std::multiset<std::string> expected;
        for (const auto& [name, symbol] : NmSymbols(path))
            if (std::string("DdBb").find(symbol.type) != std::string::npos &&
                described.count(name) != 0)
                expected.insert(name);
        ASSERT_FALSE(expected.empty());
        std::multiset<std::string> variables;
        for (const handles::HiSymHandle& symbol : tables.GlobalSymbols())
            if (tables.SymbolKind(symbol) == kVariableKind)
                variables.insert(tables.SymbolName(symbol));
        EXPECT_EQ(variables, expected);
    });
}

// A function or lexical block of the debug information: where it starts (its first range's
// start for a block of ranges), the names of the
// parameters and variables directly in it, and the index of the scope enclosing it (-1 for a
// function).
struct DwarfScope {
    std::uint64_t start = 0;
    bool hasStart = false;
    std::vector<std::string> names;
    int enclosing = -1;
};

// The first non-empty range of each range list objdump shows, by the list's offset.
std::map<std::uint64_t, std::uint64_t> RangeListStarts(const std::string& path) {
    std::map<std::uint64_t, std::uint64_t> starts;
    std::uint64_t list = 0;
    bool open = false;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_MIPS_OBJDUMP) + " --dwarf=Ranges " + path))) {
        std::istringstream in(line);
        std::string first, begin, end;
        if (line.rfind("  Offset: 0x", 0) == 0) {
            list = std::stoull(line.substr(10), nullptr, 16);
            open = true;
        } else if (open && in >> first >> begin >> end && begin != end &&
                   line.find('(') == std::string::npos &&
                   begin.find_first_not_of("0123456789abcdef") == std::string::npos) {
            starts[list] = std::stoull(begin, nullptr, 16);
            open = false;
        }
    }
    return starts;
}

std::vector<DwarfScope> DwarfScopes(const std::string& path) {
    const std::map<std::uint64_t, std::uint64_t> ranges = RangeListStarts(path);
    std::vector<DwarfScope> scopes;
    // By depth: the scope index of each open entry (-1 for entries that are no scope), and
    // whether the entry is a parameter or variable of the scope above it.
    std::vector<int> open;
    int named = -1;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_OBJDUMP) + " --dwarf=info " + path))) {
        const std::size_t tag = line.find("(DW_TAG_");
        if (line.rfind(" <", 0) == 0 && tag != std::string::npos) {
            const std::size_t depth = std::stoul(line.substr(2));
            open.resize(depth + 1, -1);
            const int parent = depth > 0 ? open[depth - 1] : -1;
            const std::string kind = line.substr(tag + 1, line.find(')', tag) - tag - 1);
            named = -1;
            open[depth] = -1;
            if (kind == "DW_TAG_subprogram" || (kind == "DW_TAG_lexical_block" && parent >= 0)) {
                scopes.push_back(DwarfScope());
                scopes.back().enclosing = kind == "DW_TAG_subprogram" ? -1 : parent;
                open[depth] = static_cast<int>(scopes.size() - 1);
            } else if ((kind == "DW_TAG_variable" || kind == "DW_TAG_formal_parameter") &&
                       parent >= 0) {
                named = parent;
            }
            continue;
        }
        const int current = open.empty() ? -1 : open.back();
        if (line.find("DW_AT_name") != std::string::npos && named >= 0) {
            scopes[named].names.push_back(line.substr(line.rfind(' ') + 1));
        } else if (line.find("DW_AT_low_pc") != std::string::npos && current >= 0) {
            scopes[current].start = std::stoull(line.substr(line.rfind(' ') + 1), nullptr, 16);
            scopes[current].hasStart = true;
        } else if (line.find("DW_AT_ranges") != std::string::npos && current >= 0) {
            const auto found =
                ranges.find(std::stoull(line.substr(line.rfind(' ') + 1), nullptr, 16));
            if (found != ranges.end()) {
                scopes[current].start = found->second;
                scopes[current].hasStart = true;
            }
        }
    }
    return scopes;
}

TEST(ProgramFileTables, TheScopesAtEachBlockAreObjdumpsUpToTheFunction) {
    OnEachDebugDemo([](DebugDemoOnBench&, ProgramSymbolTables& tables, const std::string& path) {
        const std::vector<DwarfScope> scopes = DwarfScopes(path);
        std::size_t blocks = 0;
        for (const DwarfScope& scope : scopes) {
            if (!scope.hasStart)
                continue;
            SCOPED_TRACE(scope.start);
            std::vector<std::vector<std::string>> expected;
            for (const DwarfScope* at = &scope; at != nullptr;
                 at = at->enclosing >= 0 ? &scopes[at->enclosing] : nullptr)
                expected.push_back(at->names);
            std::vector<std::vector<handles::HiSymHandle>> found;
            ASSERT_TRUE(tables.ScopesAt(scope.start, found));
            std::vector<std::vector<std::string>> names;
            for (const auto& symbols : found) {
                names.emplace_back();
                for (const handles::HiSymHandle& symbol : symbols) {
                    const int kind = tables.SymbolKind(symbol);
                    if (kind == kParameterKind || kind == kVariableKind)
                        names.back().push_back(tables.SymbolName(symbol));
                }
            }
            EXPECT_EQ(names, expected);
            blocks += scope.enclosing >= 0 ? 1 : 0;
        }
        // The demo's main holds a lexical block.
        EXPECT_GE(blocks, 1u);
        std::vector<std::vector<handles::HiSymHandle>> none;
        EXPECT_FALSE(tables.ScopesAt(0x10, none));
        EXPECT_TRUE(none.empty());
    });
}

} // namespace
