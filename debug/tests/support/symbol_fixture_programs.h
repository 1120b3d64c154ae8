#pragma once

// The 32-bit symbol fixture programs (gcc-built, with DWARF) as tests of what is read from a
// loaded program start from: the fixtures the machine built, loaded with the DWARF readers as
// the debugger's own program files are, and nm's view of their functions.

#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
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
