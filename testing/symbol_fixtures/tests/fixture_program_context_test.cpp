// The fixture table as a thread's program-file context reaches it: the 32-bit symbol fixtures
// loaded (symbols only) onto the program-load tests' bench thread while the fixture maker is in
// place. The context's symbol text and source lines are checked against nm and addr2line.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "debug/download/download_request.h"
#include "debug/download/progress.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols_fixture::SymbolFixture;

struct FixtureOnThread {
    explicit FixtureOnThread(const SymbolFixture& f) {
        request.path = f.elf;
        request.flags = download_request::kSymbols;
        result = context.LoadProgramFile(request, errorText, progress);
    }
    static TargetAddress At(std::uint64_t address) {
        return TargetAddress(address, TargetAddress::kind_32);
    }

    symbols_fixture::FixtureTables tables;
    xq_test::download_bench bench;
    ProgramFileContext context{bench.thread, CObjFileManager::Create(symbols::TableMaker())};
    DummyProgressNoGUI progress;
    CDownLoadRequest request;
    std::string errorText;
    std::string result;
};

// The functions and variables of the fixture's C units as nm lists them: address and name.
std::vector<std::pair<std::uint64_t, std::string>> unit_symbols(const SymbolFixture& f) {
    std::vector<std::pair<std::uint64_t, std::string>> symbols;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "nm --defined-only " + f.elf))) {
        std::istringstream in(line);
        std::string address, type, name;
        if (!(in >> address >> type >> name) || name.front() == '_' || name == "program_result")
            continue;
        symbols.emplace_back(std::stoull(address, nullptr, 16) & 0xffffffffu, name);
    }
    return symbols;
}

class FixtureProgramContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const SymbolFixture& f : symbols_fixture::SymbolFixtures())
            if (f.address_bytes == 4)
                fixtures.push_back(&f);
        if (fixtures.empty())
            GTEST_FAIL() << "no MIPS cross compiler: no 32-bit symbol fixture was built";
    }
    std::vector<const SymbolFixture*> fixtures;
};

// Each function and variable is named at its address, and an address inside a function names
// nothing; the context's line at each function start is addr2line's.
TEST_F(FixtureProgramContextTest, NamesAndLinesComeFromTheFixtureTable) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        FixtureOnThread loaded(*f);
        ASSERT_TRUE(loaded.result.empty()) << loaded.result << " " << loaded.errorText;
        const auto symbols = unit_symbols(*f);
        ASSERT_GE(symbols.size(), 10u);
        std::ostringstream command;
        command << f->tool_prefix << "addr2line -e " << f->elf << std::hex;
        for (const auto& s : symbols)
            command << " 0x" << s.first;
        const std::vector<std::string> lines =
            test_support::output_lines(test_support::shell_output(command.str()));
        ASSERT_EQ(lines.size(), symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const auto& s = symbols[i];
            SCOPED_TRACE(s.second + " " + lines[i]);
            TargetAddress lookedUp;
            EXPECT_EQ(loaded.context.AddressToSymbol(FixtureOnThread::At(s.first), lookedUp, 0, -2),
                      s.second);
            EXPECT_EQ(lookedUp.value & 0xffffffffu, s.first);
            const ProgramFileContext::SourceRecord source =
                loaded.context.SourceAtAddress(FixtureOnThread::At(s.first), 0);
            const std::string where = lines[i].substr(0, lines[i].find(' '));
            const std::string line = where.substr(where.rfind(':') + 1);
            // addr2line gives functions their lines and data none ("?" or 0).
            if (line != "?" && line != "0") {
                EXPECT_EQ(std::to_string(source.line), line);
                EXPECT_FALSE(handles::IsSpecialFileHandle(source.file));
                TargetAddress inner_looked_up;
                EXPECT_EQ(loaded.context.AddressToSymbol(FixtureOnThread::At(s.first + 4),
                                                         inner_looked_up, 0, -2),
                          "");
            }
        }
    }
}

} // namespace
