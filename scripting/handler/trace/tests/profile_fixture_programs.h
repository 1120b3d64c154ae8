#pragma once

// The 32-bit symbol fixture programs as the profiler's function and line tests load them: with
// their debug information read by the DWARF readers onto the download bench's thread, and the
// instruction addresses objdump disassembles in them.

#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace profile_fixture {

inline std::vector<std::uint64_t> InstructionAddresses(const symbols_fixture::SymbolFixture& f) {
    std::vector<std::uint64_t> addresses;
    const std::regex row("^ *([0-9a-f]+):\t[0-9a-f]+");
    std::smatch m;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "objdump -d " + f.elf)))
        if (std::regex_search(line, m, row))
            addresses.push_back(std::stoull(m[1].str(), nullptr, 16));
    return addresses;
}

class ProgramsTest : public ::testing::Test {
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

} // namespace profile_fixture
