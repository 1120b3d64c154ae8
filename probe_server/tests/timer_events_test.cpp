#include "probe_server/timer_events.h"

#include "foundation/log/server_log.h"
#include "probe_server/tests/support/null_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts what the events run; dcl_run_periodic answers from a script of results.
class counting_target : public null_target {
public:
    int idles = 0;
    int temperatures = 0;
    std::vector<target_id> dcl_targets;
    std::vector<std::uint32_t> dcl_ids;
    std::vector<bool> dcl_results;

    void do_idle() override { ++idles; }
    void log_temperature() override { ++temperatures; }
    bool dcl_run_periodic(const target_id& id, std::uint32_t event_id) override {
        dcl_targets.push_back(id);
        dcl_ids.push_back(event_id);
        const std::size_t i = dcl_ids.size() - 1;
        return i < dcl_results.size() ? dcl_results[i] : true;
    }
};

class TimerEventsTest : public testing::Test {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    // Runs the due events at the given time in milliseconds since the start.
    void run_at(std::uint64_t milliseconds) {
        now = start + milliseconds * 1000;
        run_due_events(events, probe, [this] { return now; });
    }

    timer_event event(std::int32_t id, std::uint64_t period) {
        timer_event e;
        e.id = id;
        e.period = period;
        return e;
    }

    std::string info_log() {
        std::vector<char> text(65536);
        unsigned total = 0;
        const unsigned n = read_diagnostic_log("XQ Info Log", text.data(),
                                               static_cast<unsigned>(text.size()), 0, total);
        return std::string(text.data(), n);
    }

    const std::uint64_t start = 1000000000;
    std::uint64_t now = start;
    timer_event_list events;
    counting_target probe;
};

TEST_F(TimerEventsTest, ThermalEventRunsAPeriodAfterItsLastRun) {
    add_event(events, event(timer_event::thermal_id, 5000), start);
    const std::pair<std::uint64_t, int> steps[] = {{0, 0},     {4999, 0},  {5000, 1},  {9999, 1},
                                                   {10000, 2}, {16000, 3}, {20999, 3}, {21000, 4}};
    for (const auto& [at, runs] : steps) {
        run_at(at);
        EXPECT_EQ(probe.temperatures, runs) << at;
    }
    EXPECT_EQ(probe.idles, 0);
}

TEST_F(TimerEventsTest, PeriodZeroBecomesOneMillisecondWithOneWarning) {
    set_log_level(4);
    add_event(events, event(timer_event::monitor_id, 0), start);
    EXPECT_EQ(events.back().period, 1u);
    for (std::uint64_t ms = 0; ms <= 5; ++ms) {
        run_at(ms);
    }
    run_at(5);
    EXPECT_EQ(probe.idles, 5);
    const std::string log = info_log();
    const std::string warning = "Changing timer period to minimum of 1 mS (0 passed in)";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos);
    EXPECT_NE(log.find("add_event, add: id: 0, period: 1,"), std::string::npos) << log;
}

TEST_F(TimerEventsTest, LimitedCommandListEventsCountSuccessfulRuns) {
    timer_event dcl = event(-3, 10);
    dcl.core = 2;
    dcl.soc = 1;
    dcl.list_id = 0x12345;
    dcl.limited = true;
    dcl.remaining = 2;
    add_event(events, dcl, start);
    probe.dcl_results = {true, false, true, true};
    for (std::uint64_t ms = 10; ms <= 60; ms += 10) {
        run_at(ms);
    }
    // Success, failure (count stays), success: then nothing left.
    ASSERT_EQ(probe.dcl_ids.size(), 3u);
    EXPECT_EQ(events.back().remaining, 0u);
    EXPECT_EQ(probe.dcl_ids[0], static_cast<std::uint32_t>(-3));
    const target_id& id = probe.dcl_targets[0];
    EXPECT_EQ(id.soc, 1u);
    EXPECT_EQ(id.core, 2u);
    EXPECT_EQ(id.thread, 0x2345);
    EXPECT_EQ(id.sub_thread, -1);
}

TEST_F(TimerEventsTest, StoppedAndRestartedStopwatchesReadZero) {
    timer_event e = event(timer_event::monitor_id, 1);
    e.stopwatch.start = start;
    e.stopwatch.mode = event_stopwatch::stopped;
    events.push_back(e);
    e.stopwatch.mode = event_stopwatch::restarted;
    e.id = timer_event::thermal_id;
    events.push_back(e);
    run_at(1000);
    EXPECT_EQ(probe.temperatures, 0);
    // The restarted one runs from its old start after reading 0 once; a stopped one never does.
    run_at(1001);
    EXPECT_EQ(probe.temperatures, 1);
    run_at(100000);
    EXPECT_EQ(probe.temperatures, 2);
    EXPECT_EQ(probe.idles, 0);
}

TEST_F(TimerEventsTest, RemoveTimedEventsLeavesOtherEventsAlone) {
    add_event(events, event(timer_event::monitor_id, 1), start);
    add_event(events, event(timer_event::thermal_id, 5000), start);
    struct dcl_fields {
        std::int32_t id;
        std::uint32_t core, soc, list_id;
    };
    const dcl_fields dcls[] = {{-1, 0, 0, 7}, {-2, 0, 0, 8}, {-3, 1, 0, 7},
                               {-4, 0, 1, 7}, {-5, 0, 0, 7}, {2, 0, 0, 7}};
    for (const auto& d : dcls) {
        timer_event e = event(d.id, 10);
        e.core = d.core;
        e.soc = d.soc;
        e.list_id = d.list_id;
        add_event(events, e, start);
    }
    // Monitor and thermal carry list id 0; they stay whatever is removed.
    remove_timed_events(events, 0, 0, 0);
    remove_timed_events(events, 0, 0, 7);
    std::vector<std::int32_t> left;
    for (const auto& e : events) {
        left.push_back(e.id);
    }
    EXPECT_EQ(left, (std::vector<std::int32_t>{0, 1, -2, -3, -4, 2}));
}

TEST_F(TimerEventsTest, RunsThroughTheTargetInterface) {
    add_event(events, event(timer_event::monitor_id, 1));
    target& t = probe;
    // The real clock: nothing is due at once, whatever the machine's speed, unless a whole
    // millisecond has passed; either way the call goes through the interface.
    run_due_events(events, t);
    EXPECT_LE(probe.idles, 1);
}

} // namespace
