/*
 * Checks the maps that gather profiler counters, the figures derived from them, and the bounded
 * id-to-value map that an event carries. A table of steps plays the same adds, partial adds,
 * flushes and sets on an accumulator map and on an interval map, and reads pending, total, maximum
 * and minimum back after each step. Own totals then combine with callee totals into averages and
 * exclusive figures, with counter 0 as the divisor. The last tests change an event's values by
 * list, index, append, block and copy, and check that order, capacity and id bits keep up.
 */
#include "debug/profilers/trace_profile/profiler_counters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Doubles as the minimum of a fresh entry, so that the first value recorded becomes the minimum,
// and as what 0 - 1 wraps to in an unsigned total.
constexpr std::uint64_t kAll = ~std::uint64_t{0};

// One step on counter 1 of an accumulator map and of an interval map, which add alike.
struct Step {
    // kAdd closes an instance and kPartial leaves it open; kSet gives one value, while kSet3 also
    // forces a minimum of 3 and a maximum of 9.
    enum Op { kAdd, kPartial, kFlush, kSet, kSet3 } op;
    std::uint64_t value;
    // A partial add returns its own value, a closing one the whole instance: 3 after a pending 5
    // returns 8. The flush and set steps leave this field unread.
    std::uint64_t result; // of an Add
    // Expected after the step. readMin is what CounterMin returns, which differs from the stored
    // minimum while no instance has closed: the stored one is all ones, the read one 0.
    std::uint64_t pending, total, max, readMin;
};

struct AddCase {
    const char* what;
    std::vector<Step> steps;
};

template <class Map>
void RunSteps(const AddCase& c) {
    // One map lives through all the steps of a case, so each expected row builds on the rows
    // before it.
    Map map;
    for (const Step& s : c.steps) {
        switch (s.op) {
        case Step::kAdd:
            EXPECT_EQ(map.Add(1, s.value, false), s.result) << c.what;
            break;
        case Step::kPartial:
            EXPECT_EQ(map.Add(1, s.value, true), s.result) << c.what;
            break;
        case Step::kFlush:
            map.FlushAll();
            break;
        case Step::kSet:
            map.Set(1, s.value);
            break;
        case Step::kSet3:
            map.Set(1, s.value, 3, 9);
            break;
        }
        // Guards the dereference below. A failed ASSERT leaves only this function, so the caller
        // still goes on to the next map and case.
        ASSERT_NE(map.Find(1), nullptr) << c.what;
        EXPECT_EQ(map.Find(1)->pending, s.pending) << c.what;
        EXPECT_EQ(map.CounterTotal(1), s.total) << c.what;
        EXPECT_EQ(map.CounterMax(1), s.max) << c.what;
        EXPECT_EQ(map.CounterMin(1), s.readMin) << c.what;
    }
}

TEST(ProfilerCountersTest, AddAndFlushCloseInstancesAsTheyComplete) {
    // Partial adds reach the total at once but the maximum and minimum only when the instance
    // closes: 5 then 7 read as total 12 and maximum 0, and the flush turns them into one instance
    // of 12. A real value of 0 does count as an instance, which is why the minimum drops from 4 to
    // 0 in the third case. In the wrapping case all ones plus 2 gives 1, while the maximum stays
    // all ones.
    const AddCase cases[] = {
        {"partial parts are pending until flushed",
         {{Step::kPartial, 5, 5, 5, 5, 0, 0},
          {Step::kPartial, 7, 7, 12, 12, 0, 0},
          {Step::kFlush, 0, 0, 0, 12, 12, 12}}},
        {"a final add closes the parts before it",
         {{Step::kPartial, 5, 5, 5, 5, 0, 0},
          {Step::kAdd, 3, 8, 0, 8, 8, 8},
          {Step::kAdd, 20, 20, 0, 28, 20, 8}}},
        {"a flush with nothing pending records no instance of size 0",
         {{Step::kAdd, 4, 4, 0, 4, 4, 4},
          {Step::kFlush, 0, 0, 0, 4, 4, 4},
          {Step::kAdd, 0, 0, 0, 4, 4, 0}}},
        {"a value of all ones reads as no minimum", {{Step::kAdd, kAll, kAll, 0, kAll, kAll, 0}}},
        {"totals wrap",
         {{Step::kAdd, kAll, kAll, 0, kAll, kAll, 0}, {Step::kAdd, 2, 2, 0, 1, kAll, 2}}},
        {"set forms drop what is pending",
         {{Step::kPartial, 5, 5, 5, 5, 0, 0},
          {Step::kSet, 6, 0, 0, 6, 6, 6},
          {Step::kPartial, 1, 1, 1, 7, 6, 6},
          {Step::kSet3, 50, 0, 0, 50, 9, 3}}},
    };
    for (const AddCase& c : cases) {
        RunSteps<CounterAccumulatorMap>(c);
        RunSteps<CounterIntervalMap>(c);
    }
}

TEST(ProfilerCountersTest, ReadsOfAbsentCountersInsertNothing) {
    CounterSummaryMap summaries;
    CounterAccumulatorMap accumulators;
    CounterIntervalMap intervals;
    CounterTotalMap totals;
    // The reads come before any At call, so the Empty checks below can tell whether a read left an
    // entry behind.
    EXPECT_EQ(summaries.CounterTotal(3) + summaries.CounterMax(3) + summaries.CounterMin(3), 0u);
    EXPECT_EQ(accumulators.CounterMin(3), 0u);
    EXPECT_EQ(intervals.GetStart(3), 0u);
    EXPECT_FALSE(intervals.IsStarted(3));
    EXPECT_EQ(totals.CounterTotal(3), 0u);
    EXPECT_TRUE(summaries.Empty() && accumulators.Empty() && intervals.Empty() && totals.Empty());

    // A lookup-or-insert gives the new-entry values.
    const CounterInterval& fresh = intervals.At(3);
    EXPECT_EQ(fresh.min, kAll);
    EXPECT_EQ(fresh.max, 0u);
    EXPECT_EQ(summaries.At(2).min, kAll);
}

TEST(ProfilerCountersTest, SummariesRecordEveryValueAndIntervalsKeepTheirStart) {
    CounterSummaryMap summaries;
    summaries.Record(0, 4);
    summaries.Record(0, 1);
    summaries.Record(0, 9);
    EXPECT_EQ(summaries.CounterTotal(0), 14u);
    EXPECT_EQ(summaries.CounterMax(0), 9u);
    EXPECT_EQ(summaries.CounterMin(0), 1u);
    // The argument order is total, minimum, maximum; the new figures replace the recorded ones and
    // are not merged with them.
    summaries.Set(0, 20, 2, 30);
    EXPECT_EQ(summaries.CounterTotal(0), 20u);
    EXPECT_EQ(summaries.CounterMin(0), 2u);
    EXPECT_EQ(summaries.CounterMax(0), 30u);

    CounterIntervalMap intervals;
    intervals.SetStart(5, 1000);
    intervals.SetStarted(5, true);
    intervals.Add(5, 30, false);
    // Replaces the 30 added above, yet leaves the start and the started flag of the same entry
    // alone; only Clear drops those.
    intervals.Set(5, 7);
    EXPECT_EQ(intervals.GetStart(5), 1000u);
    EXPECT_TRUE(intervals.IsStarted(5));
    EXPECT_EQ(intervals.CounterTotal(5), 7u);
    intervals.Clear();
    EXPECT_FALSE(intervals.IsStarted(5));

    CounterTotalMap totals;
    totals.Add(2, 5);
    totals.Add(2, 6);
    EXPECT_EQ(totals.CounterTotal(2), 11u);
    totals.Set(2, 1);
    EXPECT_EQ(totals.CounterTotal(2), 1u);
}

TEST(ProfilerCountersTest, DerivedFiguresOfAFunction) {
    // The first row of numbers goes into the maps, the second is what the three functions must
    // return.
    struct Case {
        const char* what;
        std::uint64_t calls, inclusive, callees;
        std::uint64_t average, exclusive, averageExclusive;
    };
    // With three calls, 100 / 3 gives 33, 100 - 40 gives 60 and 60 / 3 gives 20. Without calls
    // there is no division, so the totals come back undivided. Callees of 11 against 10 wrap to
    // all ones, and the average then halves that wrapped number.
    const Case cases[] = {
        {"three calls", 3, 100, 40, 33, 60, 20},
        {"no calls: the totals themselves", 0, 100, 40, 100, 60, 60},
        {"callees above the inclusive total", 2, 10, 11, 5, kAll, kAll / 2},
        {"callees equal to it", 1, 10, 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        CounterAccumulatorMap inclusive;
        CounterTotalMap callees;
        // No calls means that counter 0 has no entry at all, so the divisor is read from an absent
        // counter.
        if (c.calls != 0)
            inclusive.Add(0, c.calls, false);
        inclusive.Add(4, c.inclusive, false);
        callees.Add(4, c.callees);
        EXPECT_EQ(CounterAverage(inclusive, 4), c.average) << c.what;
        EXPECT_EQ(ExclusiveCounterTotal(inclusive, callees, 4), c.exclusive) << c.what;
        EXPECT_EQ(AverageExclusiveCounterTotal(inclusive, callees, 4), c.averageExclusive)
            << c.what;
        // Counter 0 per event is one whenever there are events.
        EXPECT_EQ(CounterAverage(inclusive, 0), c.calls != 0 ? 1u : 0u) << c.what;
    }
}

// Ids arrive in any order, small ones (found by their slot) after large ones (found by a search):
// every id keeps its own entry, and the entries read in ascending id order.
TEST(ProfilerCountersTest, EntriesStayInIdOrderWhateverOrderTheyArriveIn) {
    // The same eight ids in each row, mixed, ascending, descending and alternating between high
    // and low, so one expected list serves them all.
    const std::vector<std::vector<CounterId>> orders = {
        {20, 3, 0, 17, 1, 15, 16, 2},
        {0, 1, 2, 3, 15, 16, 17, 20},
        {20, 17, 16, 15, 3, 2, 1, 0},
        {16, 0, 15, 1, 17, 2, 20, 3},
    };
    for (const std::vector<CounterId>& order : orders) {
        CounterAccumulatorMap counters;
        CounterTotalMap totals;
        for (CounterId id : order) {
            // The value is made from the id and differs between the two maps: id 17 holds 171 here
            // and 172 in the totals, so an entry that landed under another id would show.
            counters.Add(id, 10 * id + 1, false);
            totals.Add(id, 10 * id + 2);
        }
        std::vector<CounterId> seen;
        for (const auto& entry : counters) {
            seen.push_back(entry.first);
            EXPECT_EQ(entry.second.total, 10 * entry.first + 1) << entry.first;
            EXPECT_EQ(counters.CounterTotal(entry.first), 10 * entry.first + 1) << entry.first;
            EXPECT_EQ(totals.CounterTotal(entry.first), 10 * entry.first + 2) << entry.first;
        }
        EXPECT_EQ(seen, (std::vector<CounterId>{0, 1, 2, 3, 15, 16, 17, 20}));
        EXPECT_EQ(totals.Entries().size(), 8u);
        // Absent ids of three kinds: 4 in a gap among the small ones, 18 between two large ones,
        // and 100 past the last.
        EXPECT_FALSE(counters.Contains(4) || counters.Contains(18) || counters.Contains(100));
        EXPECT_EQ(counters.Size(), 8u);
    }
}

// The counters of one event: a map held in place, ordered by id, bounded by its capacity.
TEST(ProfilerCountersTest, EventValuesReadAndWriteAsAnOrderedMap) {
    CounterValues values{{5, 50}, {1, 10}, {5, 99}, {3, 30}};
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at(5), 50u); // the first of equal ids stays, as a map made from the list
    // Indexing inserts an absent id with value 0, so id 0 ends at 7 after the += below. Reading
    // with at or count inserts nothing.
    values[2] = 20;
    values[0] += 7;
    std::vector<CounterId> ids;
    for (const auto& value : values) {
        ids.push_back(value.first);
    }
    EXPECT_EQ(ids, (std::vector<CounterId>{0, 1, 2, 3, 5}));
    EXPECT_EQ(values.count(4), 0u);
    EXPECT_THROW(values.at(4), std::out_of_range);
    // Taken before the block assignment, so the later inequality also shows that the copy does not
    // follow its source.
    const CounterValues copy = values;
    EXPECT_EQ(copy, values);
    EXPECT_EQ(copy.find(0)->second, 7u);

    const std::uint64_t block[] = {11, 12, 13};
    // Drops everything held before: ids 0 and 5 are gone and the three values take ids 1 to 3.
    values.AssignBlock(1, block, 3);
    EXPECT_EQ(values, (CounterValues{{1, 11}, {2, 12}, {3, 13}}));
    values.Append(9, 90);
    values.Append(4, 40); // below an id held: put in its place
    EXPECT_EQ(values, (CounterValues{{1, 11}, {2, 12}, {3, 13}, {4, 40}, {9, 90}}));
    EXPECT_NE(values, copy);

    CounterValues full;
    for (CounterId id = 0; id < CounterValues::kCapacity; ++id) {
        // Ids fall from 100, so each insert goes in front of all those held.
        full[100 - id] = id;
    }
    // Id 7 is not held, so indexing has to insert and finds no room; the size check below shows
    // that the failed inserts changed nothing.
    EXPECT_THROW(full[7], std::length_error);
    EXPECT_THROW(full.Append(200, 1), std::length_error);
    EXPECT_EQ(full.size(), CounterValues::kCapacity);
    EXPECT_EQ(full.begin()->first, 100 - CounterValues::kCapacity + 1);
    full.clear();
    EXPECT_TRUE(full.empty());
}

// The ids an event holds, as bits below a limit, follow every way its values change; an id at or
// past the limit gives none. Replacing the values keeps the ids.
TEST(ProfilerCountersTest, EventIdBitsFollowEveryChangeOfTheValues) {
    const std::uint64_t block[] = {11, 12, 13, 14, 15, 16, 17, 18};
    struct Case {
        const char* what;
        std::function<void(CounterValues&)> change;
        // Expected from IdMask(9), and the next field from IdMask(16). A single id at or past the
        // limit empties the whole mask: ids 4 to 9 give 0 under 9, though five of them lie below
        // it, and 0x3F0 under 16.
        std::uint32_t small;
        std::uint32_t below16;
    };
    const std::vector<Case> cases = {
        {"nothing", [](CounterValues&) {}, 0, 0},
        {"a list",
         [](CounterValues& v) {
             v = {{3, 1}, {0, 2}};
         },
         0x9, 0x9},
        {"an insert", [](CounterValues& v) { v[8] = 1; }, 0x100, 0x100},
        {"an insert past the small ids", [](CounterValues& v) { v[9] = 1; }, 0, 0x200},
        {"an append", [](CounterValues& v) { v.Append(2, 5); }, 0x4, 0x4},
        {"the eight counters", [&](CounterValues& v) { v.AssignBlock(1, block, 8); }, 0x1FE, 0x1FE},
        {"a block past the small ids", [&](CounterValues& v) { v.AssignBlock(4, block, 6); }, 0,
         0x3F0},
        {"a block then a clear",
         [&](CounterValues& v) {
             v.AssignBlock(1, block, 8);
             v.clear();
         },
         0, 0},
        {"a copy",
         [](CounterValues& v) {
             // Ids 1 and 12 set bits 1 and 12, which is 0x1002; under the limit of 9 the 12 voids
             // the mask.
             const CounterValues other{{1, 1}, {12, 2}};
             v = other;
         },
         0, 0x1002},
        {"values replaced",
         [&](CounterValues& v) {
             v.AssignBlock(1, block, 3);
             // The count must equal the number of values held. The sixth to eighth block values,
             // 16 to 18, go in; the call with 2 is refused and leaves them in place.
             EXPECT_TRUE(v.ReplaceValues(block + 5, 3));
             EXPECT_FALSE(v.ReplaceValues(block, 2));
             EXPECT_EQ(v, (CounterValues{{1, 16}, {2, 17}, {3, 18}}));
         },
         0xE, 0xE},
    };
    for (const Case& c : cases) {
        CounterValues values;
        c.change(values);
        EXPECT_EQ(values.IdMask(9), c.small) << c.what;
        EXPECT_EQ(values.IdMask(16), c.below16) << c.what;
    }
}

// A copy holds the values and ids of its source whatever their number, over a longer or a
// shorter one, and a copy onto itself changes nothing.
TEST(ProfilerCountersTest, CopiesTakeEveryValueWhateverTheirNumber) {
    // Gives n consecutive ids from first with values counting up from base. n must stay within the
    // capacity, since appending to a full map throws.
    const auto made = [](std::size_t n, CounterId first, std::uint64_t base) {
        CounterValues values;
        for (std::size_t i = 0; i < n; ++i) {
            values.Append(first + static_cast<CounterId>(i), base + i);
        }
        return values;
    };
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u}) {
        for (std::size_t before : {0u, 3u, 16u}) {
            const CounterValues source = made(n, 1, 100);
            // Starts at another id and another base than the source, so a leftover value or id bit
            // would be noticed.
            CounterValues copy = made(before, 2, 900);
            copy = source;
            EXPECT_EQ(copy, source) << n << " over " << before;
            EXPECT_EQ(copy.size(), n) << n << " over " << before;
            EXPECT_EQ(copy.IdMask(9), source.IdMask(9)) << n << " over " << before;
            EXPECT_EQ(copy.IdsFromOne(), source.IdsFromOne()) << n << " over " << before;
            std::uint64_t expected = 100;
            for (const auto& value : copy) {
                EXPECT_EQ(value.second, expected++) << n << " over " << before;
            }
            const CounterValues constructed(source);
            EXPECT_EQ(constructed, source) << n;
            // Goes through a reference because some compilers warn about a plain self-assignment.
            CounterValues& alias = copy;
            copy = alias;
            EXPECT_EQ(copy, source) << n;
        }
    }
}

} // namespace
