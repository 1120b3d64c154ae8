// The counter answers of a Korva trace event store over a performance counter store whose
// samples count from two bases: the second base takes over at packet 3 and carries the counters
// past 2^32, so that the answers show the full 64-bit counters of each packet.

#include "scripting/handler/trace/korva_trace_counters.h"

#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Scripting::KorvaTraceCounters;
using Scripting::TraceCounters;

constexpr std::uint64_t high = 0x100000000ull;

class KorvaTraceCountersTest : public ::testing::Test {
protected:
    KorvaTraceCountersTest() {
        store.AddBase({{0, 0, 0, 0, 0, 0, 0, 0}});
        store.AddBase({{high, 0, 0, 0, 0, 0, 0, 7}});
        store.AddBaseIndex(0, 0);
        store.AddBaseIndex(3, 1);
        // Timer 0, 10, 20 and then, from the second base, 2^32 + 5, + 15; counter 1 1 to 5.
        const unsigned timers[] = {0, 10, 20, 5, 15};
        for (unsigned p = 0; p < 5; ++p) {
            store.AddDelta({{timers[p], p + 1, 0, 0, 0, 0, 0, 0}});
        }
    }

    // The store's lists live in temporary files of the scratch directory.
    test_support::scratch_directory scratch;
    test_support::working_directory here{scratch.path()};
    CKorvaPerformanceCounterCache store;
    KorvaTraceCounters counters{store};
};

TEST_F(KorvaTraceCountersTest, PacketsHaveTheirFullCounters) {
    EXPECT_EQ(counters.PacketCount(), 5u);
    const std::vector<TraceCounters> expected = {
        {0, 1, 0, 0, 0, 0, 0, 0},         {10, 2, 0, 0, 0, 0, 0, 0},
        {20, 3, 0, 0, 0, 0, 0, 0},        {high + 5, 4, 0, 0, 0, 0, 0, 7},
        {high + 15, 5, 0, 0, 0, 0, 0, 7},
    };
    for (std::uint32_t p = 0; p < expected.size(); ++p) {
        EXPECT_EQ(counters.PacketCounters(p), expected[p]) << p;
    }
    // Past the packets: the sample is all zero, added to the last base.
    EXPECT_EQ(counters.PacketCounters(9), (TraceCounters{high, 0, 0, 0, 0, 0, 0, 7}));
}

TEST_F(KorvaTraceCountersTest, MaximaAreTheLastPacketsCounters) {
    const struct {
        int metric;
        std::uint64_t maximum;
    } cases[] = {{0, high + 15}, {1, 5}, {2, 0}, {7, 7}, {8, 5}, {9, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(counters.MetricMaximum(c.metric), c.maximum) << c.metric;
    }
}

TEST_F(KorvaTraceCountersTest, CountersAtAValueAreThoseOfTheLastPacketNotAboveIt) {
    const struct {
        int metric;
        std::uint64_t value;
        std::uint64_t timer;
    } cases[] = {
        {0, 0, 0},
        {0, 9, 0},
        {0, 10, 10},
        {0, high, 20},
        {0, high + 5, high + 5},
        {0, ~0ull, high + 15},
        {1, 3, 20},
        {8, 0, 0},
        {8, 3, high + 5},
        {8, 100, high + 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counters.CountersAt(c.metric, c.value)[0], c.timer) << c.metric << " " << c.value;
    }
    // Below the first packet, and for a number that is no metric: nothing.
    EXPECT_EQ(counters.CountersAt(1, 0), TraceCounters{});
    EXPECT_EQ(counters.CountersAt(9, 100), TraceCounters{});
}

} // namespace
