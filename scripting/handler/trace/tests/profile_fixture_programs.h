#pragma once

// The 32-bit symbol fixture programs as the profiler's function and line tests load them: with
// their debug information read by the DWARF readers onto the download bench's thread, and the
// instruction addresses objdump disassembles in them.

#include "debug/tests/support/symbol_fixture_programs.h"
#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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

// A source line as addr2line names it.
struct Place {
    std::string file;
    std::uint32_t line;
    bool operator<(const Place& o) const { return std::tie(file, line) < std::tie(o.file, o.line); }
};

// addr2line's line of each address; addresses it places on no line are left out.
inline std::map<std::uint64_t, Place> Addr2Line(const symbols_fixture::SymbolFixture& f,
                                                const std::vector<std::uint64_t>& addresses) {
    std::ostringstream command;
    command << f.tool_prefix << "addr2line -e " << f.elf << std::hex;
    for (const std::uint64_t a : addresses)
        command << " 0x" << a;
    std::map<std::uint64_t, Place> found;
    std::size_t i = 0;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command.str()))) {
        if (i >= addresses.size())
            break;
        const auto colon = line.rfind(':');
        const std::string number = line.substr(colon + 1);
        const std::uint64_t a = addresses[i++];
        if (line.rfind("??", 0) == 0 || number.rfind('0', 0) == 0 || number[0] == '?')
            continue;
        found[a] = {line.substr(0, colon),
                    static_cast<std::uint32_t>(std::strtoul(number.c_str(), nullptr, 10))};
    }
    return found;
}

// The addresses of llvm-dwarfdump's line rows that name a line, without the sequence ends.
inline std::vector<std::uint64_t> LineRowAddresses(const symbols_fixture::SymbolFixture& f) {
    std::set<std::uint64_t> rows;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "llvm-dwarfdump-14 --debug-line " + f.elf + " 2>/dev/null"))) {
        if (line.rfind("0x", 0) != 0 || line.find("end_sequence") != std::string::npos)
            continue;
        std::istringstream in(line);
        std::string address;
        std::uint32_t number = 0;
        if (in >> address >> number && number != 0)
            rows.insert(std::stoull(address, nullptr, 16));
    }
    return {rows.begin(), rows.end()};
}

// The end of each function nm lists with a size, by its start.
inline std::map<std::uint64_t, std::uint64_t>
FunctionEnds(const symbols_fixture::SymbolFixture& f) {
    std::map<std::uint64_t, std::uint64_t> ends;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "nm -S --defined-only " + f.elf))) {
        std::istringstream in(line);
        std::string address, size, type, name;
        if (in >> address >> size >> type >> name && (type == "T" || type == "t")) {
            // nm prints the o32 fixtures' addresses sign-extended to 64 bits
            // (ffffffff80001000); the line records hold them as the 32-bit program does.
            const std::uint64_t start = std::stoull(address, nullptr, 16) & 0xffffffffu;
            ends[start] = start + std::stoull(size, nullptr, 16);
        }
    }
    return ends;
}

using ProgramsTest = xq_test::SymbolFixtureProgramsTest;

} // namespace profile_fixture
