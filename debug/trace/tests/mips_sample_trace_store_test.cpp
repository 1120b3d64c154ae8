/*
 * Runs the sample trace store with a loader that appends a fixed table in place of reading a
 * capture, so each answer can be traced to a row. LoadAndProcessEventData calls the loader with
 * the store to fill, and the samples, tasks, frame count and descriptions are then served from
 * what was appended. One test uses the built-in descriptions; the other passes a describer and
 * records what it is asked.
 */
#include "debug/trace/mips_sample_trace_store.h"

#include <gtest/gtest.h>

#include "foundation/log/logger.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"

namespace {

struct Appended {
    std::uint32_t thread;
    std::uint64_t frame, address;
    std::uint32_t kind, asid;
};

// Two threads, addresses past 2^32, one address space used by both threads.
const Appended appended[] = {
    {0, 0, 0xFFFFFFFF80001000ull, 2, 7},
    {1, 1, 0x80003000ull, 10, 3},
    {0, 2, 0x80001004ull, 3, 7},
    {1, 0x100000000ull, 0x80003004ull, 2, 9},
    {0, 0x100000001ull, 0x80002000ull, 2, 9},
};

// Ignores the file and the progress. An empty return means success, and the first sample the store
// refuses ends the load with a text.
std::string FillFromTable(const std::string&, zel::progress&, MipsTraceSampleStore& store) {
    std::uint32_t index = 0;
    for (const Appended& a : appended) {
        MipsTraceSample sample;
        sample.frame = a.frame;
        sample.address = a.address;
        sample.kind = a.kind;
        sample.asid = a.asid;
        sample.attributes = MipsTraceSample::kExecuted;
        // Counts rows over both threads, so it is the sample's position in the common file and not
        // within its thread.
        sample.index = index++;
        if (!store.Append(sample, a.thread)) {
            return "not stored";
        }
    }
    return std::string();
}

TEST(MipsSampleTraceStore, ServesTheStoredSamplesByThread) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "capture.rtd";
    zel::null_progress progress;
    CMipsSampleTraceStore trace(FillFromTable);
    EXPECT_EQ(trace.LoadAndProcessEventData(file, progress), "");
    EXPECT_EQ(trace.ThreadCount(), 2u);
    EXPECT_EQ(trace.SampleCount(0), 3u);
    EXPECT_EQ(trace.SampleCount(1), 2u);
    EXPECT_EQ(trace.SampleCount(2), 0u);
    // Row numbers in each thread's order. The last 0 of the second thread only fills the array and
    // is not read, as that thread has two samples.
    const std::uint32_t order[2][3] = {{0, 2, 4}, {1, 3, 0}};
    for (std::uint32_t t = 0; t < 2; ++t) {
        for (std::uint32_t s = 0; s < trace.SampleCount(t); ++s) {
            const Appended& a = appended[order[t][s]];
            const MipsTraceSampleRecord record = trace.Sample(t, s);
            EXPECT_EQ(record.frame, a.frame) << t << " " << s;
            EXPECT_EQ(record.programCounter, a.address) << t << " " << s;
            EXPECT_EQ(record.task, a.asid) << t << " " << s;
            EXPECT_EQ(record.kind, a.kind) << t << " " << s;
        }
    }
    EXPECT_EQ(trace.DescribeSample(0, 0), "instruction at 0xffffffff80001000");
    EXPECT_EQ(trace.DescribeSample(1, 0), "load 32 bits at 0x80003000");
    // One more than the highest frame, 0x100000001; a 32-bit count would come out as 2.
    EXPECT_EQ(trace.FrameCount(), 0x100000002ull);
    ASSERT_EQ(trace.Tasks().size(), 3u);
    EXPECT_EQ(trace.Tasks().at(7).thread, 0);
    EXPECT_EQ(trace.Tasks().at(3).thread, 1);
    // Address space 9 appears in rows 3 and 4, which belong to different threads, so no single
    // thread can be named.
    EXPECT_EQ(trace.Tasks().at(9).thread, -1);
    EXPECT_EQ(trace.CounterCount(), 0u);

    struct stat status {};
    // No flush is asked for here: the load itself must leave all five records of 48 bytes on disk.
    EXPECT_EQ(::stat((file + ".all_samples").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 5 * 48);
    // A second load beside the first one's files keeps nothing of either.
    EXPECT_EQ(trace.LoadAndProcessEventData(file, progress), "not stored");
    EXPECT_EQ(trace.SampleCount(0), 0u);
    EXPECT_EQ(trace.FrameCount(), 0u);
    EXPECT_TRUE(trace.Tasks().empty());
}

// The describer's text stands for a sample that started an event; the kind's name and the
// address for the others, and the describer is asked with the stored sample of the thread.
TEST(MipsSampleTraceStore, TheDescribersTextStandsForAnEventsSample) {
    test_support::scratch_directory scratch;
    zel::null_progress progress;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> asked;
    CMipsSampleTraceStore trace(
        FillFromTable, [&asked](std::uint32_t thread, const MipsTraceSample& sample) {
            asked.emplace_back(thread, sample.address);
            // Row 3 is the second sample of thread 1. The empty text for the others hands the
            // description back to the kind's name and address.
            return sample.index == 3 ? std::string("raise isr = 0x00000020") : std::string();
        });
    ASSERT_EQ(trace.LoadAndProcessEventData(scratch.path() + "events.rtd", progress), "");
    EXPECT_EQ(trace.DescribeSample(1, 1), "raise isr = 0x00000020");
    EXPECT_EQ(trace.DescribeSample(0, 1), "load at 0x80001004");
    // Past the thread's samples nothing is asked.
    EXPECT_EQ(trace.DescribeSample(1, 2), "time stamp at 0x0");
    // Exactly two entries, in the order of the calls, so the describer was asked once for each
    // stored sample.
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 0x80003004ull},
                                                                           {0, 0x80001004ull}}));
}

} // namespace
