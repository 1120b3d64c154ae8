#pragma once

// A handler over the facade with the real XQ-sim serving the simulated MIPS board, which runs
// the facade tests' cross-compiled program, all the probe's memory enabled and the board's core
// a thread of the product's MIPS classes: what the run-control tests of the script operations
// share. The board's memory is read through the facade and compared with nm's addresses.

#include "debug/facade/vorn.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace run_control_test {

// The file's own, as the served board it runs (facade_board_session.h) is: each test file
// decides by its own programs whether its cases run.
namespace {

class BoardHandlerTest : public ::testing::TestWithParam<bool>,
                         protected facade_board::served_board {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS cross tools are not built here";
        }
        start(BigEndian(), "run control");
        const std::vector<STPID> found =
            handler.environment().AddTarget(Probe(), server->options(), log);
        ASSERT_FALSE(found.empty()) << log.text();
        thread = found.front();
        ASSERT_EQ(handler.GetCurrentTarget(), thread.ToString());
    }
    void TearDown() override { finish(HasFailure()); }

    bool BigEndian() const { return GetParam(); }
    static VrellSerialNum Probe() { return xq_sim_probe::served_probe::identifier(); }

    // A word of the board's memory as the core sees it now: what the thread kept from an
    // earlier read is dropped first.
    std::uint32_t Word(std::uint32_t address) {
        facade.threadView.ResetMemoryCache(thread);
        std::uint8_t bytes[4] = {};
        MemoryAccessOptions request;
        request.width = 4;
        const MemoryAccessResults results =
            facade.threadView.ReadMemory(thread, TargetAddress(address, 1), 4, bytes, request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(bytes[i]) << (8 * (BigEndian() ? 3 - i : i));
        }
        return value;
    }
    void WriteWord(std::uint32_t address, std::uint32_t value) {
        std::uint8_t bytes[4];
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[i] =
                static_cast<std::uint8_t>(BigEndian() ? value >> (8 * (3 - i)) : value >> (8 * i));
        }
        const MemoryAccessResults results = facade.threadView.WriteMemory(
            thread, TargetAddress(address, 1), 4, bytes, MemoryAccessOptions());
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
    }
    std::uint32_t Counter() { return Word(symbols.at("facade_counter")); }

    // Whether the counter comes to differ from the value while the core runs, read again and
    // again for at most half a minute.
    bool CounterMovesOn(std::uint32_t value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Counter() == value && std::chrono::steady_clock::now() < deadline) {
        }
        return Counter() != value;
    }
    // Whether the thread comes to a halt, asked again and again for at most a minute (a step
    // or a run to an address ends on its own).
    bool Halts() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (handler.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        }
        return !handler.IsRunning();
    }

    // The thread status record's address (position 7), which must be there: a 64-bit number, as
    // the board's core is served by the 64-bit MIPS thread class (facade_board::core_address).
    std::uint64_t StatusPc() {
        const Scripting::Any record = handler.GetThreadStatus();
        const Scripting::Any pc = record.get_element(6);
        EXPECT_EQ(pc.which(), Scripting::any_uint64);
        return pc.to_unsigned();
    }

    // Halts the core (if it runs) wherever it is: a run to an address may start on it.
    void Halt() {
        handler.Stop();
        ASSERT_FALSE(handler.IsRunning());
    }

    // The class and text of what the call raises, or "nothing raised".
    template <typename Call>
    static std::string Raised(Call&& call) {
        try {
            call();
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.what();
        }
        return "nothing raised";
    }

    Scripting::Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    STPID thread;
};

inline std::string ByteOrderName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "big" : "little";
}

} // namespace
} // namespace run_control_test
