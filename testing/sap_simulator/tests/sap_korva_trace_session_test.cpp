// The Korva trace profiler end to end through a SAP link: the protocol client talks to the real
// XQ-sim, which starts the SAP simulator stand-in ("exec", over shared memory) or reaches one
// running already over TCP, and serves its Korva target. The host asks for trace profiling of
// thread 0 with the sampling settings; each start of the thread's run makes 1000 trace records
// pending in the stand-in, and the host finds them on channel 4 as 22-byte samples, in order.

#include "testing/sap_simulator/tests/sap_session_link.h"
#include "testing/sim_mips_target/tests/sim_mips_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>

namespace {

using namespace sim_mips_session;

using sap_session_link::simulator;
using sap_session_link::xq_sim;

constexpr std::uint32_t sample_channel = 4;
constexpr std::size_t sample_size = 22;
constexpr std::uint32_t records_per_run = 1000;
// The sampling duration that asks for the trace profiler.
constexpr std::uint32_t trace_duration = 0xFFFFFFFFu;
constexpr std::uint32_t setting_unsigned = 4;

using sap_session_link::link_case;
using sap_session_link::link_cases;

// The sample of the stand-in's record n of thread 0: 0x44, 1, then its words 4, 5, 3, 1 and 2 in
// host order (the stand-in's record n holds 0, 0x400000 + 4n, 0x100 + n, n, 0xC0DE0000 | n and
// 0x5A5A0000).
std::vector<std::uint8_t> expected_sample(std::uint32_t n) {
    std::vector<std::uint8_t> sample = {0x44, 1};
    for (const std::uint32_t w :
         {0xC0DE0000u | n, 0x5A5A0000u, n, 0x00400000u + 4 * n, 0x100u + n}) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &w, 4);
        sample.insert(sample.end(), bytes, bytes + 4);
    }
    return sample;
}

class SapKorvaTraceSessionTest : public ::testing::TestWithParam<link_case> {
protected:
    void SetUp() override {
        if (xq_sim() == nullptr) {
            GTEST_FAIL() << "XQ-sim is not here";
        }
        session::set_program(xq_sim());
        const std::string sim = sap_session_link::sim_setting(
            GetParam(), simulator(),
            {"--targets=korva", "--trace-records=" + std::to_string(records_per_run)}, simulator_);
        ASSERT_FALSE(sim.empty());
        s_ = std::make_unique<session>(sim);
        s_->state();
    }

    void TearDown() override {
        if (HasFailure() && s_) {
            s_->server().try_wait_for("no line holds this", 500000);
            const std::string seen = s_->server().seen();
            std::cerr << "XQ-sim's output, last part:\n"
                      << seen.substr(seen.size() > 8000 ? seen.size() - 8000 : 0) << "\n";
        }
    }

    void set(const std::string& name, std::uint32_t value) {
        s_->device().WriteSetting(core0, name, integer_variant(value), setting_unsigned,
                                  Nail::SettingScope::probe);
    }

    // Reads channel 4 until it has given `count` more samples (or the deadline ends a broken
    // run); each must be the next record's.
    void expect_samples(std::uint32_t count) {
        const std::size_t wanted = received_.size() + count * sample_size;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::uint8_t> chunk(8192);
        while (received_.size() < wanted && std::chrono::steady_clock::now() < deadline) {
            const std::uint32_t n = s_->device().ReadChannel(
                core0, sample_channel, static_cast<std::uint32_t>(chunk.size()), chunk.data(), 0,
                nullptr);
            received_.insert(received_.end(), chunk.begin(), chunk.begin() + n);
        }
        ASSERT_EQ(received_.size(), wanted);
        for (; checked_ < received_.size() / sample_size; ++checked_) {
            const auto at = received_.begin() + static_cast<std::ptrdiff_t>(checked_ * sample_size);
            ASSERT_EQ(std::vector<std::uint8_t>(at, at + sample_size),
                      expected_sample(static_cast<std::uint32_t>(checked_ + 1)))
                << "sample " << checked_;
        }
    }

    std::unique_ptr<test_support::peer_program> simulator_;
    std::unique_ptr<session> s_;
    std::vector<std::uint8_t> received_;
    std::size_t checked_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Links, SapKorvaTraceSessionTest, ::testing::ValuesIn(link_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SapKorvaTraceSessionTest, TraceRecordsOfEachRunReachChannel4InOrder) {
    // Asked for while the thread is halted, so that no record is there to drop.
    set("sampling threads", 1);
    set("sampling duration", trace_duration);
    // The run makes 1000 records pending: the polls drain them (744 at most each).
    s_->resume();
    expect_samples(records_per_run);
    s_->halt();
    EXPECT_NE(session::state_of(s_->wait_stopped()), state_running);
    // A second run's records: ending the profiling delivers those still pending.
    s_->resume();
    set("sampling duration", 0);
    expect_samples(records_per_run);
    // Nothing comes once profiling has ended.
    std::uint8_t byte = 0;
    EXPECT_EQ(s_->device().ReadChannel(core0, sample_channel, 1, &byte, 0, nullptr), 0u);
}

} // namespace
