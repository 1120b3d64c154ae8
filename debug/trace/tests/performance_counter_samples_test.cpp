/*
 * Checks how eight 64-bit counters per sample are rebuilt from 32-bit deltas and 64-bit bases. The
 * free functions for column names, adding and differences come first, then the store that combines
 * them. An index entry pairs a first sample with a base number and holds until the next entry's
 * first sample; a read finds that entry, takes its base and adds the delta. Writers go in either
 * piece by piece, through AddBase, AddBaseIndex and AddDelta, or through AddSample, which chooses
 * bases by itself. The expected values come from small helpers that do the same sum without the
 * store.
 */
#include "debug/trace/performance_counter_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"

namespace {

using KorvaPerformanceCounters::Base;
using KorvaPerformanceCounters::Counters;
using KorvaPerformanceCounters::Differences;
using KorvaPerformanceCounters::Sample;

// Counter i is first + i * step in 32-bit arithmetic, so with a step other than zero the columns
// differ and a swapped column shows. SampleOf(750, 251) runs 750, 1001, 1252 and so on up to 2507.
Sample SampleOf(std::uint32_t first, std::uint32_t step) {
    Sample sample;
    for (std::size_t i = 0; i < sample.counters.size(); ++i) {
        sample.counters[i] = first + static_cast<std::uint32_t>(i) * step;
    }
    return sample;
}

// Puts the column number into the bits from 40 up, far above what a 32-bit delta can reach by
// carrying from a small value. BaseOf(10) is 10 in column 0 and 2^40 + 10 in column 1.
Base BaseOf(std::uint64_t value) {
    Base base;
    for (std::size_t i = 0; i < base.counters.size(); ++i) {
        base.counters[i] = value + (std::uint64_t{i} << 40);
    }
    return base;
}

// The expected value for store reads, worked out apart from the store. The base counter is 64 bits
// wide, so the delta is widened before the addition and a carry out of bit 31 is kept.
Counters Sum(const Base& base, const Sample& sample) {
    Counters sum{};
    for (std::size_t i = 0; i < sum.size(); ++i) {
        sum[i] = base.counters[i] + sample.counters[i];
    }
    return sum;
}

TEST(PerformanceCounterSamples, NamesTheColumns) {
    const char* const names[] = {
        "Timer",
        "Performance Counter 0",
        "Performance Counter 1",
        "Issues",
        "Issues Thread 0",
        "Issues Thread 1",
        "Issues Thread 2",
        "Issues Thread 3",
        "Event Packet Index",
        "",
        "",
    };
    // Nine names and two indexes past them: an index without a column gives the empty string, and
    // so does the largest 32-bit index below.
    for (std::uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(PerformanceCounterName(i), names[i]) << i;
    }
    EXPECT_EQ(PerformanceCounterName(0xFFFFFFFFu), "");
}

TEST(PerformanceCounterSamples, AddsTheBaseWithCarryIntoTheUpperHalf) {
    Base base;
    // Column 0 carries: 0x1FFFFFFFF + 1 = 0x200000000. Column 2 wraps at 64 bits to 0. Column 7
    // fills the lower half, 0x100000000 + 0xFFFFFFFF = 0x1FFFFFFFF, without a carry.
    base.counters = {0x1FFFFFFFFull, 0, 0xFFFFFFFFFFFFFFFFull, 7, 0, 0, 0, 0x100000000ull};
    Sample sample;
    sample.counters = {1, 0xFFFFFFFFu, 1, 0, 0, 0, 0, 0xFFFFFFFFu};
    const Counters wanted = {0x200000000ull, 0xFFFFFFFFull, 0, 7, 0, 0, 0, 0x1FFFFFFFFull};
    EXPECT_EQ(AddCounterBase(base, sample), wanted);
}

TEST(PerformanceCounterSamples, DifferencesClampBackwardsCountersAndRefuseOverflow) {
    struct Case {
        const char* what;
        std::uint64_t earlier;
        std::uint64_t later;
        bool overflow;
        std::uint32_t difference; // of the counter under test
    };
    // The last case has a difference of 2^63, which is negative when taken as signed; it therefore
    // counts as going back and gives 0, not as an overflow. The limit itself lies between 2^32 -
    // 1, which still fits a delta, and 2^32, which does not.
    const Case cases[] = {
        {"went back", 10, 7, false, 0},
        {"across the 32-bit boundary", 0xFFFFFFF0ull, 0x100000010ull, false, 0x20},
        {"the largest difference", 5, 0xFFFFFFFFull + 5, false, 0xFFFFFFFFu},
        {"2^32", 0, 0x100000000ull, true, 0},
        {"unchanged", 0x123456789ull, 0x123456789ull, false, 0},
        {"wrapped to negative", 0, 0x8000000000000000ull, false, 0},
    };
    for (const Case& c : cases) {
        // The first, a middle and the last column, so that a loop that starts late or ends early
        // is noticed.
        for (std::size_t column : {0u, 5u, 7u}) {
            Counters earlier{};
            Counters later{};
            for (std::size_t i = 0; i < later.size(); ++i) {
                earlier[i] = 100;
                // The columns not under test differ by their own number, so column 3 must give 3
                // whatever happens in the column beside it.
                later[i] = 100 + i;
            }
            earlier[column] = c.earlier;
            later[column] = c.later;
            // Starts as the opposite of the wanted answer: the function has to write the flag in
            // both outcomes, not just raise it.
            bool overflow = !c.overflow;
            const Differences got = CounterDifference(earlier, later, overflow);
            EXPECT_EQ(overflow, c.overflow) << c.what << " column " << column;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // One overflowing column zeroes the whole result, not just its own counter.
                const std::uint32_t wanted = c.overflow    ? 0
                                             : i == column ? c.difference
                                                           : static_cast<std::uint32_t>(i);
                EXPECT_EQ(got[i], wanted) << c.what << " column " << column << " counter " << i;
            }
        }
    }
}

// The store's lists live in temporary files of the scratch directory; none is left behind.
class CounterStoreTest : public ::testing::Test {
protected:
    // A test's local store is destroyed before this runs, while scratch_ is destroyed after this
    // body, so the directory can still be listed and must already be empty.
    ~CounterStoreTest() override {
        EXPECT_TRUE(test_support::directory_entries(scratch_.path()).empty());
    }
    // Three bases and 350 samples n of delta (3n, n + 1, ...): base 1 from sample 0, base 2
    // from 10, base 0 from 200, base 7 (not stored) from 300.
    static void FillThreeBases(CKorvaPerformanceCounterCache& store) {
        for (const Base& base : kBases) {
            // ASSERT leaves just this function on failure, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_TRUE(store.AddBase(base));
        }
        ASSERT_TRUE(store.AddBaseIndex(0, 1));
        ASSERT_TRUE(store.AddBaseIndex(10, 2));
        ASSERT_TRUE(store.AddBaseIndex(200, 0));
        ASSERT_TRUE(store.AddBaseIndex(300, 7));
        for (std::uint32_t n = 0; n < 350; ++n) {
            ASSERT_TRUE(store.AddDelta(SampleOf(n * 3, n + 1)));
        }
    }
    static const Base kBases[3];
    test_support::scratch_directory scratch_;
    // Must stay below scratch_: members are built in declaration order, and this one takes the
    // path of the directory.
    test_support::working_directory here_{scratch_.path()};
};

// Base 0 has its lower 32 bits all set, so adding a delta other than zero to it carries into the
// upper half.
const Base CounterStoreTest::kBases[3] = {BaseOf(0x1FFFFFFFFull), BaseOf(1000), BaseOf(1ull << 36)};

// Samples read back with the base their index entry names; the last element of each list is
// still pending when the store is read.
TEST_F(CounterStoreTest, SamplesCountFromTheBaseOfTheirIndexEntry) {
    CKorvaPerformanceCounterCache store(0x5EED);
    const Base* bases = kBases;
    ASSERT_NO_FATAL_FAILURE(FillThreeBases(store));
    EXPECT_TRUE(store.Deltas().Pending());
    EXPECT_TRUE(store.Bases().Pending());
    EXPECT_TRUE(store.BaseIndex().Pending());
    // Size counts the pending element, Elements().Count() does not: 350 against 349.
    EXPECT_EQ(store.Deltas().Size(), 350);
    EXPECT_EQ(store.Deltas().Elements().Count(), 349);

    struct Case {
        std::uint32_t n;
        int base; // -1: no base stored
    };
    // The order jumps about on purpose of the cached index range: 349 comes first and asks for the
    // pending delta, then reads go forwards and back over the borders 10, 200 and 300, so a range
    // kept from one read must not serve a sample outside it.
    const Case cases[] = {{349, -1}, {0, 1},   {9, 1},    {10, 2}, {150, 2}, {199, 2},
                          {200, 0},  {299, 0}, {300, -1}, {5, 1},  {201, 0}};
    for (const Case& c : cases) {
        const Base base = c.base < 0 ? Base() : bases[c.base];
        EXPECT_EQ(store.Sample(c.n), Sum(base, SampleOf(c.n * 3, c.n + 1))) << c.n;
    }
    EXPECT_FALSE(store.Deltas().Pending());
    EXPECT_FALSE(store.Bases().Pending());
    EXPECT_FALSE(store.BaseIndex().Pending());
    EXPECT_EQ(store.Deltas().Elements().Count(), 350);
    EXPECT_EQ(store.BaseIndex().Elements().Count(), 4);

    // Past the samples the base is added to an all-zero sample.
    EXPECT_EQ(store.Sample(350), Sum(Base(), Sample()));
    // A read past the end must not spoil the next one: 250 finds base 0 again.
    EXPECT_EQ(store.Sample(250), Sum(bases[0], SampleOf(750, 251)));
    EXPECT_EQ(store.Sample(100000), Sum(Base(), Sample()));
}

// Samples read in runs equal the samples read one by one: a run crosses the bases' changes,
// takes the pending last delta and stops at the last sample.
TEST_F(CounterStoreTest, SamplesReadInRunsAreTheSamplesOneByOne) {
    const Base* bases = kBases;
    struct Case {
        std::uint32_t first;
        std::size_t count;
        std::size_t read;
    };
    // The run from 195 covers samples 195 to 304 and so takes three bases: 2, then 0 from 200,
    // then none from 300. Twenty samples from 340 give ten, and a run that starts at 350 gives
    // zero.
    const Case cases[] = {{0, 350, 350}, {5, 10, 10}, {195, 110, 110}, {340, 20, 10},
                          {349, 1, 1},   {350, 5, 0}, {9, 2, 2},       {299, 2, 2}};
    for (const Case& c : cases) {
        // A new store for each case, so that each run meets the lists with their last elements
        // still pending.
        CKorvaPerformanceCounterCache store(0x5EED);
        ASSERT_NO_FATAL_FAILURE(FillThreeBases(store));
        std::vector<CKorvaPerformanceCounterCache::Counters> run(c.count);
        ASSERT_EQ(store.ReadSamples(c.first, run.data(), c.count), c.read) << c.first;
        for (std::size_t i = 0; i < c.read; ++i) {
            const auto n = static_cast<std::uint32_t>(c.first + i);
            // The same borders as the entries of FillThreeBases; entry 300 names a base that is
            // not stored, which counts as zero.
            const int base = n < 10 ? 1 : n < 200 ? 2 : n < 300 ? 0 : -1;
            const CKorvaPerformanceCounterCache::Counters wanted =
                Sum(base < 0 ? Base() : bases[base], SampleOf(n * 3, n + 1));
            EXPECT_EQ(run[i], wanted) << c.first << " + " << i;
            EXPECT_EQ(store.Sample(n), wanted) << c.first << " + " << i;
        }
    }
}

// An index entry added after the samples were read applies from then on; a later entry with
// the same first sample replaces the earlier one; samples before every entry take the first.
TEST_F(CounterStoreTest, TheIndexIsReadAgainWhenItGrows) {
    CKorvaPerformanceCounterCache store;
    ASSERT_TRUE(store.AddBase(BaseOf(10)));
    ASSERT_TRUE(store.AddBase(BaseOf(20)));
    ASSERT_TRUE(store.AddBase(BaseOf(30)));
    for (std::uint32_t n = 0; n < 40; ++n) {
        ASSERT_TRUE(store.AddDelta(SampleOf(n, 1)));
    }
    ASSERT_TRUE(store.AddBaseIndex(5, 1));
    EXPECT_EQ(store.Sample(2), Sum(BaseOf(20), SampleOf(2, 1)));
    // Sample 2 lies before the entry, yet the cached range begins at the entry's 5; kNoNext says
    // that no later entry ends it.
    EXPECT_EQ(store.CachedFirst(), 5u);
    EXPECT_EQ(store.CachedNext(), CKorvaPerformanceCounterCache::kNoNext);
    EXPECT_EQ(store.Sample(30), Sum(BaseOf(20), SampleOf(30, 1)));

    ASSERT_TRUE(store.AddBaseIndex(20, 2));
    // Added after the entry for 20 though it starts earlier, so the entries cannot be used in the
    // order they came. Sample 19 now takes base 0 and sample 30 base 2.
    ASSERT_TRUE(store.AddBaseIndex(5, 0));
    EXPECT_EQ(store.Sample(30), Sum(BaseOf(30), SampleOf(30, 1)));
    EXPECT_EQ(store.Sample(19), Sum(BaseOf(10), SampleOf(19, 1)));
    EXPECT_EQ(store.CachedFirst(), 5u);
    EXPECT_EQ(store.CachedNext(), 20u);
    EXPECT_EQ(store.Sample(0), Sum(BaseOf(10), SampleOf(0, 1)));
}

TEST_F(CounterStoreTest, WithoutAnIndexEverySampleTakesBaseZero) {
    CKorvaPerformanceCounterCache store;
    ASSERT_TRUE(store.AddDelta(SampleOf(7, 2)));
    ASSERT_TRUE(store.AddDelta(SampleOf(9, 2)));
    // Neither a base nor an index is stored yet, so the delta comes back alone. Once a base exists
    // it applies to both samples, the one already read included: 0xFFFFFFFF + 7 = 0x100000006 in
    // column 0.
    EXPECT_EQ(store.Sample(1), Sum(Base(), SampleOf(9, 2)));
    ASSERT_TRUE(store.AddBase(BaseOf(0xFFFFFFFFull)));
    EXPECT_EQ(store.Sample(0), Sum(BaseOf(0xFFFFFFFFull), SampleOf(7, 2)));
    EXPECT_EQ(store.Sample(1), Sum(BaseOf(0xFFFFFFFFull), SampleOf(9, 2)));
}

} // namespace

namespace {

using Full = CKorvaPerformanceCounterCache::Counters;
// The smallest difference that no longer fits a 32-bit delta.
constexpr std::uint64_t kHigh = std::uint64_t{1} << 32;

// The first sample of an empty store becomes its base with an all-zero delta; a sample 2^32 past
// the base starts a new one, 2^32 - 1 past it does not; a counter that went back reads as its
// base's. Every sample reads back as added, the one that went back apart.
TEST_F(CounterStoreTest, AddedSamplesReadBackThroughTheirBases) {
    CKorvaPerformanceCounterCache store(0x77);
    const Full first = {100, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(store.AddSample(first));
    EXPECT_EQ(store.Bases().Size(), 1);
    EXPECT_EQ(store.BaseIndex().Size(), 1);
    EXPECT_EQ(store.Deltas().Size(), 1);
    EXPECT_EQ(store.Deltas().Last().counters, (Differences{}));
    EXPECT_EQ(store.BaseIndex().Last().firstSample, 0u);
    EXPECT_EQ(store.BaseIndex().Last().base, 0u);

    const Full justBelow = {100 + kHigh - 1, 1, 2, 3, 4, 5, 6, 8};
    ASSERT_TRUE(store.AddSample(justBelow));
    EXPECT_EQ(store.Bases().Size(), 1);
    // Column 0 is 2^32 - 1 above the base's 100 and column 7 is 8 - 7 = 1. The next sample is one
    // higher in column 0, which starts base 1 at sample 2.
    EXPECT_EQ(store.Deltas().Last().counters, (Differences{0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 1}));
    const Full exactly = {100 + kHigh, 1, 2, 3, 4, 5, 6, 9};
    ASSERT_TRUE(store.AddSample(exactly));
    EXPECT_EQ(store.Bases().Size(), 2);
    EXPECT_EQ(store.Deltas().Last().counters, (Differences{}));
    EXPECT_EQ(store.BaseIndex().Last().firstSample, 2u);
    EXPECT_EQ(store.BaseIndex().Last().base, 1u);
    // Counter 1 falls from 1 to 0; its delta is clamped to 0, so it reads back as the base's 1,
    // while counter 0 keeps its step of 3.
    const Full back = {100 + kHigh + 3, 0, 2, 3, 4, 5, 6, 9};
    ASSERT_TRUE(store.AddSample(back));
    EXPECT_EQ(store.SampleCount(), 4u);
    EXPECT_EQ(store.LastSample(), (Full{100 + kHigh + 3, 1, 2, 3, 4, 5, 6, 9}));

    EXPECT_EQ(store.Sample(0), first);
    EXPECT_EQ(store.Sample(1), justBelow);
    EXPECT_EQ(store.Sample(2), exactly);
    EXPECT_EQ(store.Sample(3), (Full{100 + kHigh + 3, 1, 2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(store.CachedFirst(), 2u);
    EXPECT_EQ(store.CachedNext(), CKorvaPerformanceCounterCache::kNoNext);
    EXPECT_EQ(store.Counter(1, 0), 100 + kHigh - 1);
    EXPECT_EQ(store.Counter(1, 7), 8u);
    // Columns from 8 up hold no counter and read as 0.
    EXPECT_EQ(store.Counter(1, 8), 0u);
    EXPECT_EQ(store.Counter(1, 0xFFFFFFFFu), 0u);
    // Past the deltas: the last base alone.
    EXPECT_EQ(store.Sample(4), exactly);
}

// A store that holds no sample answers every read with the zero sample.
TEST_F(CounterStoreTest, AStoreWithoutSamplesAnswersTheZeroSample) {
    CKorvaPerformanceCounterCache store;
    EXPECT_EQ(store.SampleCount(), 0u);
    for (std::uint32_t k : {0u, 1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(store.Sample(k), Full{}) << k;
        EXPECT_EQ(store.Counter(k, 0), 0u) << k;
    }
    EXPECT_EQ(store.LastSample(), Full{});
}

} // namespace
