// Buckets of metric ranges and the runs task switches merge into; the wide cases are checked
// against exact products (computed with unbounded integers).

#include "scripting/handler/trace/trace_buckets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Scripting::TaskRun;
using Scripting::TaskSwitch;

// Checks the arithmetic that divides a metric range into buckets, then the merging of task
// switches that rests on such buckets. Both tests are tables of plain values compared with literal
// results, so no state passes between cases. Ranges reaching the largest 64-bit value are included
// because there a span times a bucket number no longer fits in 64 bits.
constexpr std::uint64_t widest = std::numeric_limits<std::uint64_t>::max();

TEST(TraceBucketsTest, BoundariesAndBucketsKeepWideSpans) {
    // A boundary is the start plus span * i / buckets, rounded down: 5 to 12 in 3 buckets gives 5
    // + 7 * 1 / 3 = 7. With no buckets it is the start.
    const struct {
        std::uint64_t start, end;
        std::uint32_t i, buckets;
        std::uint64_t boundary;
    } boundaries[] = {
        {0, 100, 0, 10, 0},
        {0, 100, 10, 10, 100},
        {5, 12, 1, 3, 7},
        {0, widest, 50, 100, 9223372036854775807u},
        {0x100, 0xFFFFFFFFFFFF0000, 3, 7, 7905747460161208466u},
        {0, widest, 100, 100, widest},
        {7, 9, 1, 0, 7},
    };
    for (const auto& c : boundaries) {
        EXPECT_EQ(Scripting::BucketBoundary(c.start, c.end, c.i, c.buckets), c.boundary)
            << c.start << " " << c.end << " " << c.i << "/" << c.buckets;
    }
    EXPECT_EQ(Scripting::BucketOf(widest - 1, 0, widest, 99), 98u);
    EXPECT_EQ(Scripting::BucketOf(50, 0, 100, 10), 5u);
    EXPECT_EQ(Scripting::BucketOf(0, 0, 100, 10), 0u);
    // An empty range answers bucket 0 instead of dividing by its zero span.
    EXPECT_EQ(Scripting::BucketOf(20, 20, 20, 10), 0u);
}

TEST(TraceBucketsTest, SwitchesMergeWithinNeighbouringBuckets) {
    // A switch names the task that ran until its time, from the switch before. Runs of a task
    // merge when their ending switches lie at most one bucket apart: ends 10, 20 and 30 in buckets
    // 1, 2 and 3 merge, ends 10 and 40 do not.
    const struct {
        const char* what;
        std::vector<TaskSwitch> switches;
        std::uint64_t start, end;
        std::uint32_t buckets;
        std::vector<TaskRun> runs;
    } cases[] = {
        {"the first switch only opens", {{1, 10}}, 0, 100, 10, {}},
        {"neighbouring buckets merge",
         {{1, 0}, {2, 10}, {2, 20}, {2, 30}},
         0,
         100,
         10,
         {{2, 0, 30}}},
        {"a gap of a bucket closes the run",
         {{1, 0}, {2, 10}, {3, 15}, {2, 40}},
         0,
         100,
         10,
         {{2, 0, 10}, {2, 15, 40}, {3, 10, 15}}},
        {"switches before the range only move the start",
         {{1, 0}, {2, 5}, {3, 50}, {4, 60}},
         40,
         100,
         6,
         {{3, 5, 50}, {4, 50, 60}}},
        {"a switch at the end is counted, the next stops",
         {{1, 0}, {2, 100}, {3, 110}},
         0,
         100,
         10,
         {{2, 0, 100}}},
        {"no buckets put every switch in bucket 0",
         {{1, 0}, {2, 10}, {2, 90}},
         0,
         100,
         0,
         {{2, 0, 90}}},
        {"an empty range has no runs", {{1, 0}, {2, 10}}, 10, 10, 4, {}},
        {"the widest range",
         {{1, 0}, {2, widest / 4}, {2, widest - 2}},
         0,
         widest,
         100,
         {{2, 0, widest / 4}, {2, widest / 4, widest - 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scripting::MergeTaskRuns(c.switches, c.start, c.end, c.buckets), c.runs)
            << c.what;
    }
}

} // namespace
