// The arguments of a frame with their value texts, on XQ-sim serving the simulated board that runs
// the expression fixture (big-endian, DWARF 4, -O0), its symbols loaded through the handler and
// stopped at the fixture's stop line in its first call of expr_stop: the frame (a call stack of
// the tests at the core's PC, the board's threads keeping none of their own) has the function's
// parameters, named in the order of the source, their texts in the caller's format. With the
// flags 0x22 a character pointer is followed to its target, with the value flag its string is
// shown instead; the numbers are the call's (main's first round), the pointer the value memory
// holds at nm's address of g_string.

#include "debug/threads/generic_thread.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/tests/support/model_call_stack.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

constexpr const char* kFixture = "expr_fixture_be_dwarf4_O0";
// The board's RAM, as the expression tests give it.
constexpr const char* kRam = ",ram=65536";
constexpr std::int32_t kSymbolsOnly = 0x2;
constexpr std::uint32_t kListed = 0x22;

std::string FixtureElf() {
    std::ifstream manifest(XQ_EXPR_FIXTURES_MANIFEST);
    std::string name, order, dwarf, opt, board, linuxProgram;
    while (manifest >> name >> order >> dwarf >> opt >> board >> linuxProgram)
        if (name == kFixture)
            return board;
    return std::string();
}

int StopLine() {
    std::ifstream source(XQ_EXPR_FIXTURE_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find("line:stop ") != std::string::npos)
            return number;
    return 0;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

class FrameArgumentsBoardTest : public ::testing::Test, protected facade_board::served_board {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available() ||
            FixtureElf().empty()) {
            GTEST_FAIL() << "XQ-sim, the board or the expression fixture is not built here";
        }
        start_with(true, "frame arguments", FixtureElf(), kRam);
        const std::vector<STPID> found = handler.environment().AddTarget(
            xq_sim_probe::served_probe::identifier(), server->options(), log);
        ASSERT_FALSE(found.empty()) << log.text();
        thread = found.front();
    }
    void TearDown() override {
        if (CGenericThread* held = facade.FindThread(thread))
            held->SetCallStack(nullptr);
        if (server)
            finish(HasFailure());
    }

    bool Halts() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (handler.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        }
        return !handler.IsRunning();
    }

    static std::vector<std::string> Names(const Any& entries) {
        std::vector<std::string> names;
        for (const Any& entry : entries.ToVector())
            names.push_back(entry.get_element(1).to_string());
        return names;
    }

    Scripting::Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    STPID thread;
    // Made for the served thread once it is known.
    std::unique_ptr<operations_test::model_call_stack> stack;
};

TEST_F(FrameArgumentsBoardTest, ParametersWithTheirTextsListedOrNot) {
    handler.Stop();
    handler.LoadProgramFileEx(elf, true, kSymbolsOnly);
    // From the entry (the start-up code clears .bss), to the first call's stop line.
    ASSERT_TRUE(handler.WriteRegister(
        "pc", Any(static_cast<std::uint64_t>(facade_board::core_address(symbols.at("_start"))))));
    const std::string made =
        handler.CreateBreakpoint(0, Any("expr_fixture.c:" + std::to_string(StopLine())));
    ASSERT_FALSE(made.empty());
    ASSERT_TRUE(handler.Run());
    ASSERT_TRUE(Halts());
    handler.ClearAllBreakpoints();

    FrameDescription frame;
    frame.address = handler.ReadRegister("pc").to_unsigned();
    frame.kind = 0;
    stack = std::make_unique<operations_test::model_call_stack>(*facade.FindThread(thread));
    stack->frames.push_back(frame);
    facade.FindThread(thread)->SetCallStack(stack.get());
    const std::vector<std::string> parameters = {"count", "small", "wide", "name"};
    EXPECT_EQ(Names(handler.FrameArguments(0)), parameters);

    // The string's address as memory holds it in g_string, sign-extended as the core's
    // addresses are shown.
    const std::uint64_t text =
        handler.ReadLong(Any(static_cast<std::uint64_t>(symbols.at("g_string")))).to_unsigned() &
        0xffffffffu;
    const std::uint64_t address = facade_board::core_address(static_cast<std::uint32_t>(text));
    const std::string at = Hex(address);
    const Any listed = handler.FrameArguments(0, kListed, 0, false);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(Names(listed.get_element(0)), parameters);
    EXPECT_EQ(
        listed.get_element(1).ToStringVector(),
        (std::vector<std::string>{"0 (0)", "0xc8 (200)", "-1234567890123 (0xfffffee08e04fb35)",
                                  at + " -> 'h' 104 (0x68)"}));
    // With the value flag the string is shown and the pointer not followed; in prefix style
    // alone nothing is listed (radix 10 writes the address in decimal).
    EXPECT_EQ(handler.FrameArguments(0, kListed, 0, true).get_element(1).ToStringVector().at(3),
              at + " \"hello\"");
    EXPECT_EQ(handler.FrameArguments(0, 0x02, 10, false).get_element(1).ToStringVector(),
              (std::vector<std::string>{"0", "200", "-1234567890123", std::to_string(address)}));
}

} // namespace
