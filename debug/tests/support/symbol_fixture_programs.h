#pragma once

// The 32-bit symbol fixture programs (gcc-built, with DWARF) as tests of what is read from a
// loaded program start from: the fixtures the machine built, loaded with the DWARF readers as
// the debugger's own program files are, and nm's and gdb's views of their functions.

#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/handles.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace xq_test {

// nm's sized functions of the C units: address to (name, size).
inline std::map<std::uint64_t, std::pair<std::string, std::uint64_t>>
NmFunctions(const symbols_fixture::SymbolFixture& f) {
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> functions;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "nm -S --defined-only " + f.elf))) {
        std::istringstream in(line);
        std::string address, size, type, name;
        // The C units' functions: start.S has no function in the debug information. nm prints
        // the o32 addresses sign-extended to 64 bits.
        if (in >> address >> size >> type >> name && (type == "T" || type == "t") && name[0] != '_')
            functions[std::stoull(address, nullptr, 16) & 0xffffffffu] = {
                name, std::stoull(size, nullptr, 16)};
    }
    return functions;
}

// gdb's declaration (as `info functions` lists it, without the semicolon) of the function at
// each address: the listing gives file and line, addr2line the line of the address.
inline std::map<std::uint64_t, std::string>
GdbDeclarations(const symbols_fixture::SymbolFixture& f, const std::vector<std::uint64_t>& starts) {
    std::map<std::pair<std::string, int>, std::string> byLine;
    std::string file;
    const std::regex fileLine("^File (.*):$");
    const std::regex entry("^([0-9]+):\t(.*);$");
    std::smatch m;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "gdb-multiarch -nx -batch -ex 'info functions' " + f.elf + " 2>/dev/null"))) {
        if (std::regex_match(line, m, fileLine))
            file = m[1].str();
        else if (std::regex_match(line, m, entry))
            byLine[{file, std::stoi(m[1].str())}] = m[2].str();
    }
    std::ostringstream command;
    command << f.tool_prefix << "addr2line -e " << f.elf << std::hex;
    for (const std::uint64_t a : starts)
        command << " 0x" << a;
    std::map<std::uint64_t, std::string> declarations;
    std::size_t i = 0;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command.str()))) {
        if (i >= starts.size())
            break;
        const std::uint64_t a = starts[i++];
        const auto colon = line.rfind(':');
        const auto found =
            byLine.find({line.substr(0, colon), std::atoi(line.c_str() + colon + 1)});
        if (found == byLine.end())
            continue;
        // gdb's listing adds the storage class of file-local functions, which is no part of
        // the symbol's declaration, and writes an empty prototyped parameter list as (void),
        // which the table's declarations do not tell from an unprototyped one.
        std::string declaration = std::regex_replace(found->second, std::regex("^static "), "");
        declarations[a] = std::regex_replace(declaration, std::regex("\\(void\\)$"), "()");
    }
    return declarations;
}

// The function scopes of every unit of the table, of units nested in units too, unit by unit.
inline std::vector<handles::HiScopeHandle> FunctionScopes(symbols::CHiSymbolTable& hi) {
    constexpr int kFunctionScope = 4;
    std::vector<handles::HiScopeHandle> functions;
    std::vector<handles::HiScopeHandle> units;
    hi.EnclosedScopes(handles::GlobalScopeHandle(), units);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::vector<handles::HiScopeHandle> children;
        hi.EnclosedScopes(units[i], children);
        for (const auto& child : children) {
            if (hi.Kind(child) == kFunctionScope)
                functions.push_back(child);
            else
                units.push_back(child);
        }
    }
    return functions;
}

// The 32-bit fixtures (the download bench's thread has 32-bit addresses), read by the DWARF
// readers while the test runs.
class SymbolFixtureProgramsTest : public ::testing::Test {
protected:
    void TearDown() override { symbols::ReplaceTableMaker(previous); }
    void SetUp() override {
        for (const char* name : {"o32_be", "o32_le"})
            if (const symbols_fixture::SymbolFixture* f = symbols_fixture::FindSymbolFixture(name))
                fixtures.push_back(f);
        if (fixtures.empty())
            GTEST_FAIL() << "no MIPS cross compiler: no symbol fixture was built";
    }

    const std::shared_ptr<const CSymbolTableMaker> previous =
        symbols::ReplaceTableMaker(symbols::DwarfTableMaker());
    std::vector<const symbols_fixture::SymbolFixture*> fixtures;
};

} // namespace xq_test
