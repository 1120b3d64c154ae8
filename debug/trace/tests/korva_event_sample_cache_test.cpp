// The sample cache of a Korva event history's threads, built over histories of the encoder's
// streams: its range statistics against a scan of every packet of the thread, over random
// ranges, windows in order, zooms (resolutions) and metrics; its layout, progress and the merge
// of interrupt summaries by their rules.

#include "debug/trace/korva_event_sample_cache.h"

#include "debug/interfaces/download_progress.h"
#include "debug/trace/korva_event_history.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "testing/korva_trace/korva_counter_model.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korva_trace_stand_in::Encoder;
using RealTimeTraceEventHelpers::CSampleCache;
using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::EventStatistics;
using RealTimeTraceEventHelpers::SampleCacheFront;
using RealTimeTraceEventHelpers::ThreadTraceData;

// Checks the cache's range statistics by brute force: a trace is encoded, written to a scratch
// directory and processed into a history, the threads' packets are copied out, and each queried
// range is answered both by the cache and by a plain loop over the copies. A cache has to be given
// its parameters, updated and stepped until idle before its ranges are compared. The layout and
// merge tests need no trace and work on bare objects with numbers worked out by hand. Metric 8
// stands for the packet index, while 0 to 7 pick a counter of the packet's sample.
constexpr std::uint32_t kPacketIndex = 8;

// What a reader of the packets finds for a range, packet by packet: the tag flags of a tagged or
// trace-all packet, its kind by its control word, the PC when it has one.
struct Scanned {
    bool empty = true;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    float counts[6] = {0, 0, 0, 0, 0, 0};
    // Starts at the highest value so that the first PC met replaces it through std::min. A range
    // without PCs keeps 0xFFFFFFFF here and 0 in highestPC, the same values an empty
    // EventStatistics holds.
    std::uint32_t lowestPC = 0xFFFFFFFFu;
    std::uint32_t highestPC = 0;
    std::uint32_t types = 0;
    bool interruptMode = false;
    bool starts = false;
    // Starts whose packet has bit 0 of its own flags set are kept apart, because they oblige the
    // statistics to report a conflict even when the range has no end.
    bool nestedStarts = false;
    bool ends = false;
    // Each matching packet overwrites it, so it finishes as the level of the last one.
    int lastLevel = 0;
};

// The tag flags count only when header bit 0 marks a tag or the kind, the top four bits, is 15;
// other packets yield 0, so they can neither set interrupt mode nor look like an interrupt start
// or end.
std::uint8_t FlagsOf(const EventPacket& packet) {
    const unsigned kind = packet.header >> 12;
    return (packet.header & 1u) != 0 || kind == 15 ? packet.TagFlags() : 0;
}

// Gives the index into the six counts. Kind 8 is split by header bits 4 to 11: 0x8C30 holds 0xC3
// there and is counted under 4 together with kind 13, while 0x8120 goes to 3. Kinds not listed
// share index 5.
unsigned KindCount(const EventPacket& packet) {
    switch (packet.header >> 12) {
    case 11:
        return 0;
    case 15:
        return 1;
    case 10:
        return 2;
    case 8:
        return ((packet.header >> 4) & 0xFFu) == 0xC3 ? 4 : 3;
    case 13:
        return 4;
    default:
        return 5;
    }
}

class SampleCacheTest : public ::testing::Test {
protected:
    // Fills history_ and packets_ for one test. The registers are read from the raw file before
    // Process runs over it. packets_ takes the threads in the iteration order of Threads(), which
    // Front relies on to find the same thread by position.
    void Build(const Encoder& encoder) {
        const std::string raw = scratch_.path() + "trace.raw";
        ASSERT_TRUE(encoder.Write(raw));
        CKorvaRealTraceDataCache cache(raw);
        ASSERT_TRUE(ReadHeaderFile(raw, history_.registers));
        history_.Process(cache, raw, 0, 0, nullptr);
        for (const auto& thread : history_.Threads()) {
            std::vector<EventPacket> packets;
            for (std::uint32_t p = 0; p < thread.second->PacketCount(); ++p) {
                packets.push_back(thread.second->Packets().At(p));
            }
            packets_.push_back(packets);
        }
    }

    // A packet's place on the metric's axis. Counters are looked up by the packet's sample number,
    // so packets that share a sample share a value and fall into a range together.
    std::uint64_t Value(const EventPacket& packet, std::uint32_t metric) {
        return metric == kPacketIndex ? packet.index
                                      : history_.Counters().Counter(packet.sample, metric);
    }

    std::uint64_t Maximum(std::uint32_t metric) {
        return metric == kPacketIndex ? history_.PacketCount()
                                      : history_.Counters().LastSample()[metric];
    }

    // Reads the range as half-open: a packet at from belongs to it, one at to does not, so from
    // equal to to gives an empty result.
    Scanned Scan(std::size_t thread, std::uint32_t metric, std::uint64_t from, std::uint64_t to) {
        const std::vector<EventPacket>& packets = packets_[thread];
        Scanned s;
        for (std::uint32_t p = 0; p < packets.size(); ++p) {
            const EventPacket& packet = packets[p];
            const std::uint64_t v = Value(packet, metric);
            if (v < from || v >= to) {
                continue;
            }
            if (s.empty) {
                s.empty = false;
                s.first = p;
                // Interrupt mode is inherited from the packet just before the first match,
                // although that one lies outside the range. The thread's first packet has no
                // predecessor, hence the test of p.
                s.interruptMode = p > 0 && (FlagsOf(packets[p - 1]) & 8u) != 0;
            }
            s.end = p + 1;
            s.counts[KindCount(packet)] += 1;
            // Two bits per packet go into one mask, one for its OS event type and one for its
            // record event type; both are compared together under kTypeBits.
            s.types |= (1u << packet.OSEventType()) | (1u << packet.RecordEventType());
            const std::uint8_t flags = FlagsOf(packet);
            s.interruptMode = s.interruptMode || (flags & 8u) != 0;
            // The high four bits of the flags name the event: 4 is an interrupt start, 5 an end.
            // For example 0x4A gives 4, and its bit 3 also marks interrupt mode.
            if ((flags >> 4) == 4) {
                ((packet.flags & 1u) != 0 ? s.nestedStarts : s.starts) = true;
            }
            s.ends = s.ends || (flags >> 4) == 5;
            if ((packet.header & 2u) != 0) {
                s.lowestPC = std::min(s.lowestPC, packet.pc);
                s.highestPC = std::max(s.highestPC, packet.pc);
            }
            s.lastLevel = packet.Level();
        }
        return s;
    }

    // The statistics equal the scan in everything a merge of runs keeps: packets, counts, PCs,
    // types, interrupt mode, the level reached, and which interrupt tags were met.
    void Expect(const EventStatistics& got, const Scanned& want, const std::string& where) {
        // A failed ASSERT leaves only this function, so callers test HasFailure themselves to stop
        // early.
        ASSERT_EQ(got.Empty(), want.empty) << where;
        if (want.empty) {
            return;
        }
        EXPECT_EQ(got.firstPacket, want.first) << where;
        EXPECT_EQ(got.endPacket, want.end) << where;
        for (unsigned i = 0; i < 6; ++i) {
            // The counts are floats compared exactly, which holds because they are sums of ones
            // far below 2^24, where a float still represents each whole number.
            EXPECT_EQ(got.counts[i], want.counts[i]) << where << " count " << i;
        }
        EXPECT_EQ(got.lowestPC, want.lowestPC) << where;
        EXPECT_EQ(got.highestPC, want.highestPC) << where;
        EXPECT_EQ(got.types & EventStatistics::kTypeBits, want.types) << where;
        EXPECT_EQ((got.types & EventStatistics::kInterruptMode) != 0, want.interruptMode) << where;
        // Only the sum is compared. How it divides into start level and change is left to the
        // cache, and RecordsJoinInOrder checks that division.
        EXPECT_EQ(got.StartLevel() + got.LevelChange(), want.lastLevel) << where;
        // Bits 28 to 30 hold the interrupt summary. They must be non-zero exactly when the range
        // has a start, nested or not, or an end.
        const std::uint32_t irq = got.types & 0x70000000u;
        EXPECT_EQ(irq != 0, want.starts || want.nestedStarts || want.ends) << where;
        // The exact value is demanded only when the range has plain starts or ends but not both.
        // With both, the check above for a non-zero summary is all that applies.
        if (!want.nestedStarts && want.starts != want.ends) {
            EXPECT_EQ(irq, want.starts ? EventStatistics::kIrqStart : EventStatistics::kIrqEnd)
                << where;
        }
        if (want.nestedStarts) {
            EXPECT_NE(irq & EventStatistics::kIrqConflict, 0u) << where;
        }
    }

    // Sets the thread's parameters and builds its cache to the end.
    CSampleCache& Layout(std::size_t thread, std::uint32_t metric, std::uint32_t resolution) {
        SampleCacheFront& front = Front(thread);
        front.SetParameters(metric, history_.PacketCount(), history_.Counters().SampleCount(),
                            resolution);
        front.Cache().Update();
        // Update only lays the cache out; the records are built by these steps, and the loop ends
        // when the cache is no longer busy.
        while (front.Cache().StepIfBusy()) {
        }
        // Hands the cache over with the history's scan positions reset, the same state the column
        // passes below set up for themselves.
        history_.ResetScanPositions();
        return front.Cache();
    }

    // Walks to the thread by position, so the number must be below the size of packets_.
    SampleCacheFront& Front(std::size_t thread) {
        return std::next(history_.Threads().begin(), static_cast<std::ptrdiff_t>(thread))
            ->second->SampleCache();
    }

    void ExpectRangesEqualTheScan(std::size_t thread, std::uint32_t metric, CSampleCache& cache,
                                  const std::string& where) {
        const std::uint64_t maximum = Maximum(metric);
        // The pool of range ends starts with the axis limits and one value past the maximum, so
        // ranges that reach beyond the last packet are drawn too.
        std::vector<std::uint64_t> values = {0, 1, maximum, maximum + 1};
        for (const EventPacket& packet : packets_[thread]) {
            if (next() % 16 == 0) {
                values.push_back(Value(packet, metric));
            }
        }
        for (std::uint64_t b : cache.Boundaries()) {
            // Values on both sides of a boundary catch errors of one at a bucket's edge. The
            // all-ones value is skipped, since adding 1 would wrap it to 0. A boundary of 0 does
            // contribute 2^64 - 1 through b - 1.
            if (next() % 4 == 0 && b != ~std::uint64_t{0}) {
                values.push_back(b);
                values.push_back(b + 1);
                values.push_back(b - 1);
            }
        }
        for (int i = 0; i < 300; ++i) {
            std::uint64_t from = values[next() % values.size()];
            // One range in three joins two pool values; the others are narrow. With a maximum of
            // 6000 the width runs from 0 to 121, so empty ranges occur as well.
            std::uint64_t to = next() % 3 == 0 ? values[next() % values.size()]
                                               : from + next() % (maximum / 50 + 2);
            // Pool values come in no order, and from plus a width may wrap: 2^64 - 1 plus 5 is 4,
            // which becomes the range [4, 2^64 - 1).
            if (from > to) {
                std::swap(from, to);
            }
            const std::string at =
                where + " [" + std::to_string(from) + ", " + std::to_string(to) + ")";
            Expect(cache.RangeStatistics(from, to, true), Scan(thread, metric, from, to), at);
            // Stops at the first bad range, so that one fault does not fill the log with hundreds
            // of lines.
            if (HasFailure()) {
                return;
            }
        }
        // Windows in order, as a view reads them column by column.
        for (std::uint32_t columns : {7u, 64u}) {
            history_.ResetScanPositions();
            std::uint64_t lower = 0;
            for (std::uint32_t c = 1; c <= columns; ++c) {
                // Multiplying before dividing keeps the columns gapless and ends the last one
                // exactly at the maximum. A maximum of 100 in 7 columns gives upper ends 14, 28,
                // 42, 57, 71, 85 and 100.
                const std::uint64_t upper = maximum * c / columns;
                Expect(cache.RangeStatistics(lower, upper, true),
                       Scan(thread, metric, lower, upper),
                       where + " column " + std::to_string(c) + " of " + std::to_string(columns));
                lower = upper;
            }
        }
    }

    // A linear congruential generator modulo 2^32. The low four bits are dropped because they
    // repeat after at most 16 steps, which would show in the small remainders taken from the
    // result.
    std::uint32_t next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 4;
    }

    // Declared before history_, so it is destroyed after it and the directory object outlives the
    // history.
    test_support::scratch_directory scratch_;
    KorvaEventHistory history_;
    std::vector<std::vector<EventPacket>> packets_;
    // GoogleTest makes a new fixture for each test, so each one starts from this seed and a
    // failing range comes up again on the next run.
    std::uint32_t seed_ = 7;
};

TEST_F(SampleCacheTest, RangesEqualAScanOfThePacketsAtEveryZoom) {
    Build(korva_trace_stand_in::CounterRuns(6000));
    ASSERT_EQ(packets_.size(), 4u);
    for (std::size_t t = 0; t < packets_.size(); ++t) {
        for (std::uint32_t metric : {kPacketIndex, 0u, 3u, 7u}) {
            // Four threads, four metrics and four resolutions make 64 layouts, each asked for 300
            // random ranges and 71 columns.
            for (std::uint32_t resolution : {1u, 4u, 25u, 400u}) {
                CSampleCache& cache = Layout(t, metric, resolution);
                ASSERT_FALSE(cache.Busy());
                ASSERT_GT(cache.BoundaryCount(), 1u);
                ExpectRangesEqualTheScan(t, metric, cache,
                                         "thread " + std::to_string(t) + " metric " +
                                             std::to_string(metric) + " resolution " +
                                             std::to_string(resolution));
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// A counter taken on without a rebuild: the boundaries take its values, the ranges still equal
// the scan, where its flat runs cross the buckets' edges too.
TEST_F(SampleCacheTest, AnotherCounterKeepsTheBucketsAndEqualsTheScan) {
    Build(korva_trace_stand_in::CounterRuns(4000));
    for (std::size_t t = 0; t < packets_.size(); ++t) {
        for (std::uint32_t resolution : {2u, 40u}) {
            CSampleCache& cache = Layout(t, 1, resolution);
            // A copy, because ChangeMetric works on the same cache; its size is the reference for
            // all three switches that follow.
            const std::vector<EventStatistics> before = cache.Statistics();
            for (std::uint32_t metric : {6u, 2u, 0u}) {
                // The switches chain from metric 1 to 6, 2 and 0 with no Update or step between
                // them, so the later ones start from a cache that was itself switched.
                cache.ChangeMetric(metric);
                EXPECT_EQ(Front(t).Metric(), metric);
                EXPECT_EQ(cache.Statistics().size(), before.size());
                // The last boundary is left out of the check. An empty bucket is skipped as well,
                // because it has no first packet whose value its boundary could take.
                for (std::size_t k = 0; k + 1 < cache.Boundaries().size(); ++k) {
                    const EventStatistics& bucket = cache.Statistics()[k];
                    if (!bucket.Empty()) {
                        ASSERT_EQ(cache.Boundaries()[k],
                                  Value(packets_[t][bucket.firstPacket], metric))
                            << k;
                    }
                }
                ExpectRangesEqualTheScan(t, metric, cache,
                                         "thread " + std::to_string(t) + " switched to " +
                                             std::to_string(metric));
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// 10000 samples at resolution 10: e = 83, h = 6, l = 13, B = 771 and G = 129. A resolution whose
// product with 12 wraps a 32-bit word to 0 gives the smallest layout; resolution 0 none.
TEST(SampleCacheLayout, FollowsTheSamplesAndTheResolution) {
    // The first row can be followed by hand: 10000 samples in buckets of 13 round up to 770, one
    // more boundary makes 771, and 771 in groups of 6 round up to 129. In the third row the
    // product with 12 wraps to 8 instead of 0, and the smallest layout is still expected.
    const struct {
        std::uint32_t samples;
        std::uint32_t resolution;
        std::uint32_t h;
        std::uint64_t l;
        std::uint32_t boundaries;
        std::uint32_t groups;
    } cases[] = {
        {10000, 10, 6, 13, 771, 129},
        {10000, 1u << 30, 5, 12, 835, 167},
        {10000, 0x15555556u, 5, 12, 835, 167},
        {100, 1, 5, 12, 10, 2},
        {0, 10, 0, 0, 0, 0},
        {10000, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SampleCacheFront front;
        // The packet count of 500 differs from the samples in each row, so a layout made over the
        // wrong one would show.
        front.SetParameters(3, 500, c.samples, c.resolution);
        front.Cache().Update();
        const CSampleCache& cache = front.Cache();
        const std::string at = std::to_string(c.samples) + " at " + std::to_string(c.resolution);
        EXPECT_EQ(cache.GroupSize(), c.h) << at;
        EXPECT_EQ(cache.BucketWidth(), c.l) << at;
        EXPECT_EQ(cache.BoundaryCount(), c.boundaries) << at;
        EXPECT_EQ(cache.GroupCount(), c.groups) << at;
        // A layout that is not empty has its records still to build, so the cache is busy straight
        // after Update.
        EXPECT_EQ(cache.Busy(), c.boundaries != 0) << at;
        // One record per boundary, one per group and one more: 771 + 129 + 1 = 901 for the first
        // row.
        EXPECT_EQ(cache.LayoutTotal(), c.boundaries == 0 ? 0 : c.boundaries + c.groups + 1) << at;
        if (c.boundaries == 0) {
            EXPECT_TRUE(front.Cache().RangeStatistics(0, 100, true).Empty()) << at;
        }
    }
    // Metric 8 lays the packets out.
    SampleCacheFront front;
    // With 10000 packets and only 3 samples, the 771 boundaries can come only from the packet
    // count.
    front.SetParameters(8, 10000, 3, 10);
    front.Cache().Update();
    EXPECT_EQ(front.Cache().BoundaryCount(), 771u);
    // A layout past the most records a vector of them may hold.
    SampleCacheFront huge;
    huge.SetParameters(8, 0xFFFFFFFFu, 1, 1u << 30);
    EXPECT_EQ(test_support::message_of<std::length_error>([&] { huge.Cache().Update(); }),
              "vector::reserve");
    // An Update that throws must not leave the cache busy, or a loop on StepIfBusy would go on
    // with a layout that was never stored.
    EXPECT_FALSE(huge.Cache().Busy());
}

TEST(SampleCacheFront, ParametersChangeWithMetricAndCounts) {
    SampleCacheFront front;
    // All zeros equal a new front's values, so no change is reported, yet the resolution is
    // stored.
    EXPECT_FALSE(front.SetParameters(0, 0, 0, 5));
    EXPECT_EQ(front.Resolution(), 5u);
    EXPECT_TRUE(front.SetParameters(0, 10, 0, 5));
    EXPECT_TRUE(front.SetParameters(0, 10, 4, 5));
    // A new resolution alone is taken on but does not count as a change; only the metric and the
    // two counts do.
    EXPECT_FALSE(front.SetParameters(0, 10, 4, 9));
    EXPECT_EQ(front.Resolution(), 9u);
    EXPECT_TRUE(front.SetParameters(8, 10, 4, 9));
    EXPECT_FALSE(front.SetMetric(8));
    EXPECT_TRUE(front.SetMetric(2));
}

TEST(EventStatisticsMerge, InterruptSummariesByTheirRules) {
    const struct {
        std::uint32_t held;
        std::uint32_t merged;
        std::uint32_t result;
    } cases[] = {
        // An end after a start conflicts; a start after a start stays one.
        {EventStatistics::kIrqStart, EventStatistics::kIrqEnd, EventStatistics::kIrqConflict},
        {EventStatistics::kIrqStart, EventStatistics::kIrqStart, EventStatistics::kIrqStart},
        {EventStatistics::kIrqEnd, EventStatistics::kIrqEnd, EventStatistics::kIrqEnd},
        {EventStatistics::kIrqEnd, EventStatistics::kIrqStart, EventStatistics::kIrqConflict},
        {0, EventStatistics::kIrqEnd, EventStatistics::kIrqEnd},
        {EventStatistics::kIrqStart, 0, EventStatistics::kIrqStart},
        {EventStatistics::kInterruptMode, EventStatistics::kIrqConflict,
         EventStatistics::kInterruptMode | EventStatistics::kIrqConflict},
        {EventStatistics::kIrqConflict, EventStatistics::kIrqStart,
         EventStatistics::kIrqConflict | EventStatistics::kIrqStart},
    };
    for (const auto& c : cases) {
        EventStatistics held;
        // The low bits 0x12 are unrelated types that must come through the merge untouched.
        held.types = c.held | 0x12;
        // The summary is passed shifted down by 28, as a small number instead of in its place
        // within types.
        held.MergeInterruptFlags(c.merged >> 28);
        EXPECT_EQ(held.types, c.result | 0x12) << std::hex << c.held << " " << c.merged;
        // Merged as a record of packets, the same.
        EventStatistics a;
        // Both records need a packet range, 0 to 2 and 2 to 5, because Merge ignores an empty one.
        a.firstPacket = 0;
        a.endPacket = 2;
        a.types = c.held;
        EventStatistics b;
        b.firstPacket = 2;
        b.endPacket = 5;
        b.types = c.merged | 0x400;
        a.Merge(b, true);
        EXPECT_EQ(a.types, c.result | 0x400) << std::hex << c.held << " " << c.merged;
        EXPECT_EQ(a.endPacket, 5u);
    }
}

TEST(EventStatisticsMerge, RecordsJoinInOrder) {
    const EventStatistics empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.lowestPC, 0xFFFFFFFFu);
    EXPECT_EQ(empty.highestPC, 0u);
    EventStatistics a;
    a.firstPacket = 4;
    a.endPacket = 9;
    a.counts[0] = 3;
    a.lowestPC = 0x100;
    a.highestPC = 0x200;
    // The levels are chained: a goes from -2 by 3 to 1, where b starts, and b goes by -4 to -3.
    // The merged record therefore keeps start -2 and has change -1.
    a.SetStartLevel(-2);
    a.SetLevelChange(3);
    EventStatistics b;
    b.firstPacket = 9;
    b.endPacket = 12;
    b.counts[0] = 1;
    b.counts[5] = 2;
    b.lowestPC = 0x80;
    b.highestPC = 0x180;
    b.SetStartLevel(1);
    b.SetLevelChange(-4);
    EventStatistics merged = a;
    merged.Merge(b, true);
    EXPECT_EQ(merged.firstPacket, 4u);
    EXPECT_EQ(merged.endPacket, 12u);
    EXPECT_EQ(merged.counts[0], 4.0f);
    EXPECT_EQ(merged.counts[5], 2.0f);
    EXPECT_EQ(merged.lowestPC, 0x80u);
    EXPECT_EQ(merged.highestPC, 0x200u);
    EXPECT_EQ(merged.StartLevel(), -2);
    EXPECT_EQ(merged.LevelChange(), -1);
    // Without counting only the packets join; an empty record changes nothing.
    EventStatistics packetsOnly = a;
    packetsOnly.Merge(b, false);
    EXPECT_EQ(packetsOnly.endPacket, 12u);
    EXPECT_EQ(packetsOnly.counts[5], 0.0f);
    EventStatistics same = a;
    same.Merge(empty, true);
    EXPECT_EQ(same.endPacket, 9u);
    EXPECT_EQ(same.LevelChange(), 3);
    EventStatistics fresh;
    fresh.Merge(b, true);
    EXPECT_EQ(fresh.firstPacket, 9u);
    // An empty record takes over b's packets, and the level reached is again 1 - 4 = -3.
    EXPECT_EQ(fresh.StartLevel() + fresh.LevelChange(), -3);
}

// The build reports its two phases; a position the progress refuses cancels it, keeping what
// was built.
class KeptProgress : public CProgress {
public:
    void Message(const std::string& text) override { messages.push_back(text); }
    bool Cancelled() override { return false; }
    void SetRange(std::int32_t low, std::int32_t high) override { ranges.push_back({low, high}); }
    // The position is recorded before it is judged, so a refused one is the last in the list. A
    // negative refuseAt refuses nothing.
    bool SetPosition(std::int32_t position) override {
        positions.push_back(position);
        return refuseAt < 0 || position < refuseAt;
    }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override { ++refreshes; }
    std::int32_t Adjust(std::int32_t value) override { return value; }

    std::int32_t refuseAt = -1;
    std::vector<std::string> messages;
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    std::vector<std::int32_t> positions;
    int refreshes = 0;
};

TEST_F(SampleCacheTest, TheBuildReportsItsProgressAndCanBeCancelled) {
    Build(korva_trace_stand_in::CounterRuns(3000));
    KeptProgress progress;
    SampleCacheFront& front = Front(0);
    front.SetProgress(&progress);
    CSampleCache& cache = Layout(0, kPacketIndex, 2);
    const std::int32_t buckets = static_cast<std::int32_t>(cache.BoundaryCount());
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Updating event cache. Please wait...",
                                        "Processing event cache. Please wait..."}));
    ASSERT_EQ(progress.ranges.size(), 2u);
    // The phases share one scale: 0 to buckets - 1, then buckets to buckets + groups. Together
    // these are as many positions as LayoutTotal has records.
    EXPECT_EQ(progress.ranges[0], std::make_pair(0, buckets - 1));
    EXPECT_EQ(progress.ranges[1],
              std::make_pair(buckets, buckets + static_cast<std::int32_t>(cache.GroupCount())));
    EXPECT_FALSE(front.Cancelled());
    EXPECT_EQ(cache.Statistics().size(), cache.LayoutTotal());

    KeptProgress refusing;
    refusing.refuseAt = 3;
    front.SetProgress(&refusing);
    // One packet more than before makes the parameters differ, so the finished cache is laid out
    // again and has something to cancel.
    front.SetParameters(kPacketIndex, history_.PacketCount() + 1, 1, 2);
    cache.Update();
    int steps = 0;
    while (cache.StepIfBusy()) {
        ++steps;
    }
    EXPECT_TRUE(front.Cancelled());
    EXPECT_EQ(refusing.positions.back(), 3);
    // Fewer records than buckets show that the refusal at 3 took effect in the first phase.
    EXPECT_LT(cache.Statistics().size(), static_cast<std::size_t>(buckets));
    EXPECT_TRUE(cache.RangeStatistics(0, 10, true).Empty());
    // The front lives in the fixture's history and outlasts the local progress objects, so the
    // pointer is taken back before they go.
    front.SetProgress(nullptr);
}

} // namespace
