/*
 * Exercises an address range, the object that gathers function records, answers lookups among them
 * by overlay tag and sums up their counters. Records come from a function index, which also
 * supplies the blocks that ranges are allocated from. A test typically builds an index, makes
 * records through it, adds them to a range by pointer and then compares what the range returns
 * with what was set on the records. Calls within a test build on each other, since tag, end, flag
 * and state changes persist in the shared records. The last test leaves ranges aside and covers
 * overlay contexts, whose tags are put back from queued snapshots.
 */
#include "debug/profilers/trace_profile/profiler_address_range.h"

#include "debug/profilers/trace_profile/profiler_function_index.h"
#include "debug/profilers/trace_profile/profiler_function_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tag a record gets when the test names none; an unbound range uses the same value as its
// default, so one-argument lookups find such records.
constexpr std::uint32_t kNoTag = 0xFFFFFFFFu;

// A record of the index's pool, named and tagged.
CProfilerFunctionRecord* Record(CProfilerFunctionIndex& index, const std::string& name,
                                std::uint64_t start, std::uint64_t end,
                                std::uint32_t tag = kNoTag) {
    CProfilerFunctionRecord* record = index.NewNamed(name, start, end);
    record->overlayTag = tag;
    return record;
}

// The four records share one start address and differ in end and tag, so only the tag, the end and
// the order of adding can decide which one a lookup returns.
TEST(ProfilerAddressRangeTest, LookupsStayWithinOneOverlayTag) {
    CProfilerFunctionIndex index;
    CProfilerFunctionRecord* first = Record(index, "first", 0x1000, 0x1010, 2);
    CProfilerFunctionRecord* second = Record(index, "second", 0x1000, 0x1020, 2);
    CProfilerFunctionRecord* other = Record(index, "other", 0x1000, 0x1040, 5);
    CProfilerFunctionRecord* plain = Record(index, "plain", 0x1000, 0x1008);
    // Allocate copies the bounds of the record but does not add it to the range, which is why
    // first is added again below.
    CProfilerAddressRange* range = CProfilerAddressRange::Allocate(first, &index);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->start, 0x1000u);
    EXPECT_EQ(range->end, 0x1010u);
    // The null entry is skipped, leaving four records. Order matters: first goes in before second,
    // and both carry tag 2, so first wins where both match.
    for (CProfilerFunctionRecord* record :
         std::vector<CProfilerFunctionRecord*>{other, first, nullptr, second, plain})
        range->AddRecord(record);
    EXPECT_EQ(range->records.size(), 4u);

    // Expected answers of both lookups for one address and tag: byStart needs the exact start
    // address, while containing accepts an address from start through end, both included.
    struct Case {
        const char* what;
        std::uint64_t address;
        std::uint32_t tag;
        CProfilerFunctionRecord* byStart;
        CProfilerFunctionRecord* containing;
    };
    // With tag 2, first covers 0x1000 to 0x1010 and second reaches 0x1020. So 0x1010 still gives
    // first, 0x1011 gives second and 0x1021 gives nothing, although the tag 5 record reaches
    // 0x1040.
    const Case cases[] = {
        {"the first added of a tag", 0x1000, 2, first, first},
        {"a tag no record carries", 0x1000, 3, nullptr, nullptr},
        {"the only record of a tag", 0x1000, 5, other, other},
        {"the default tag", 0x1000, kNoTag, plain, plain},
        {"the end of a record is inside it", 0x1010, 2, nullptr, first},
        {"one past its end falls to the next record", 0x1011, 2, nullptr, second},
        {"one past every record of the tag", 0x1021, 2, nullptr, nullptr},
        {"inside another tag's record only", 0x1030, 2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(range->FindByStart(c.address, c.tag), c.byStart) << c.what;
        EXPECT_EQ(range->FindContaining(c.address, c.tag), c.containing) << c.what;
    }
    EXPECT_EQ(range->DefaultTag(), kNoTag);
    // Without a tag argument the lookup falls back to DefaultTag.
    EXPECT_EQ(range->FindByStart(0x1000), plain);

    // An end below the range's shortens the record only; one above widens the range.
    range->SetRecordEnd(second, 0x1004);
    EXPECT_EQ(second->end, 0x1004u);
    // Still the end taken from first: adding second (0x1020) and other (0x1040) did not widen the
    // range, so only SetRecordEnd moved it here.
    EXPECT_EQ(range->end, 0x1010u);
    range->SetRecordEnd(other, 0x1100);
    EXPECT_EQ(range->end, 0x1100u);

    // A range bound to an overlay context takes its tag as the default.
    CProfilerOverlayContext context;
    context.Init(0x1000, 0x2000, 5, handles::NullOverlayAreaHandle());
    CProfilerAddressRange bound;
    bound.InitFromContext(&context);
    bound.AddRecord(other);
    EXPECT_EQ(bound.DefaultTag(), 5u);
    EXPECT_EQ(bound.FindByStart(0x1000), other);
    // The bounds come from the context as well: 0x2000 stays although the added record ends at
    // 0x1100.
    EXPECT_EQ(bound.end, 0x2000u);
}

// Ranges are handed out from blocks of 8192 slots, so the first call creates a block and call 8193
// creates the second. A null record or index yields null without creating a block.
TEST(ProfilerAddressRangeTest, AllocateTakesTheIndexsRangeBlocks) {
    CProfilerFunctionIndex index;
    CProfilerFunctionRecord* record = Record(index, "f", 0x10, 0x20);
    EXPECT_EQ(CProfilerAddressRange::Allocate(nullptr, &index), nullptr);
    EXPECT_EQ(CProfilerAddressRange::Allocate(record, nullptr), nullptr);
    EXPECT_EQ(index.RangeBlockCount(), 0u);
    std::vector<CProfilerAddressRange*> ranges;
    for (int i = 0; i < 8192; ++i)
        ranges.push_back(CProfilerAddressRange::Allocate(record, &index));
    EXPECT_EQ(index.RangeBlockCount(), 1u);
    // Consecutive slots of one block.
    EXPECT_EQ(ranges.back() - ranges.front(), 8191);
    ranges.push_back(CProfilerAddressRange::Allocate(record, &index));
    EXPECT_EQ(index.RangeBlockCount(), 2u);
    EXPECT_EQ(ranges.back()->start, 0x10u);
    EXPECT_EQ(ranges.back()->end, 0x20u);
    EXPECT_TRUE(ranges.back()->records.empty());

    // The second block holds just one range at this point, yet a block size of 0 makes Allocate
    // return null.
    index.rangeBlockSize = 0;
    EXPECT_EQ(CProfilerAddressRange::Allocate(record, &index), nullptr);
}

// A record of a range with its state for the aggregations.
struct Made {
    std::string name;
    std::uint64_t start, end;
    std::uint64_t calls;
    std::uint8_t flags;
};

// A record counts as active once it has calls. Here called, point and the system total are active,
// while idle has none and must stay out of the counts and text lengths.
TEST(ProfilerAddressRangeTest, AggregationsCountActiveRecords) {
    CProfilerFunctionIndex index;
    const Made made[] = {
        {"called", 0x100, 0x140, 3, 0},
        {"idle", 0x100, 0x110, 0, 0x10},
        {"point", 0x100, 0x100, 5, 0},
    };
    CProfilerAddressRange range;
    range.Init(0x100, 0x140);
    std::vector<CProfilerFunctionRecord*> records;
    for (const Made& m : made) {
        CProfilerFunctionRecord* record = Record(index, m.name, m.start, m.end);
        record->flags = m.flags;
        if (m.calls != 0)
            record->counters.Add(0, m.calls, false);
        record->shortName = m.name + "_s";
        record->location = "at";
        range.AddRecord(record);
        records.push_back(record);
    }
    // Kept out of the records vector, so the loops over that vector further down do not look at
    // it.
    CProfilerFunctionRecord* total = index.NewEmpty();
    total->start = CProfilerFunctionRecord::kSpecialStart;
    total->end = CProfilerFunctionRecord::kSystemTotalEnd;
    total->counters.Add(0, 100, false);
    range.AddRecord(total);

    EXPECT_TRUE(range.HasPinnedRecord());
    EXPECT_EQ(range.CountActive(), 3u);
    // 3 + 5 calls; the 100 of the system total are left out of the sum, although that record is
    // counted as active.
    EXPECT_EQ(range.TotalCalls(), 8u);
    // The point record (size 0) does not count; the system total's low halves are one apart.
    EXPECT_EQ(range.SmallestActiveSize(), 3u);
    const std::uint64_t descriptions = records[0]->Description().size() +
                                       records[2]->Description().size() +
                                       total->Description().size();
    EXPECT_EQ(range.DescriptionLength(), descriptions);
    // "called_s" has 8 characters and "point_s" has 7; "idle_s" is not counted.
    EXPECT_EQ(range.ShortNameLength(), 8u + 7u);
    EXPECT_EQ(range.LocationLength(), 4u);
    // The three text lengths plus 3 * 3 * 2 = 18, where the last factor is the argument.
    EXPECT_EQ(range.ReportWidth(2), descriptions + 15 + 4 + 3 * 3 * 2);

    // A range whose only called record is a point has no smallest size.
    CProfilerAddressRange points;
    points.Init(0x100, 0x100);
    // The same record now sits in two ranges, which hold plain pointers to it.
    points.AddRecord(records[2]);
    // All bits set stands for "no size found"; it is also the smallest size fed to the wrapping
    // case of the placement test.
    EXPECT_EQ(points.SmallestActiveSize(), 0xFFFFFFFFu);

    // Bit 0x08 is set and cleared on idle too, so the flag does not depend on a record being
    // active.
    range.SetHiddenFlag(true);
    for (CProfilerFunctionRecord* record : records)
        EXPECT_NE(record->flags & 0x08, 0);
    range.SetHiddenFlag(false);
    for (CProfilerFunctionRecord* record : records)
        EXPECT_EQ(record->flags & 0x08, 0);

    records[0]->qualifier = "q";
    records[0]->calleeTotals.Add(1, 5);
    CallPathEntry entry;
    entry.Init({1}, nullptr, records[0]);
    records[0]->callNodes.Add(entry);
    range.ClearQualifiers();
    range.ClearCallData();
    EXPECT_EQ(records[0]->qualifier, "");
    EXPECT_TRUE(records[0]->callNodes.empty());
    EXPECT_TRUE(records[0]->calleeTotals.Empty());
    // Clearing the call data empties the call nodes and callee totals but leaves the call counter
    // at 3; only ResetRecords below touches the counts.
    EXPECT_EQ(records[0]->CallCount(), 3u);
    range.ResetRecords();
    EXPECT_EQ(range.CountActive(), 1u);
}

// Answers a fixed region and notes what it was asked.
class FixedRegions : public RegionResolver {
public:
    std::int32_t Resolve(const TargetAddress& address, std::uint32_t argument,
                         std::uintptr_t context) override {
        // Keeps the arguments so that a test can check both how often and with what the range
        // called.
        asked.push_back({address.value, address.kind, argument, context});
        return 9;
    }
    struct Ask {
        std::uint64_t address;
        std::uint32_t kind, argument;
        std::uintptr_t context;
    };
    std::vector<Ask> asked;
};

// Each case puts one record in a range and compares the state code written to it. The checks have
// a precedence: the excluded flag 0x04 comes before a missing region, which comes before the size
// checks.
TEST(ProfilerAddressRangeTest, PlacementCodes) {
    struct Case {
        const char* what;
        std::uint64_t start, end; // size (end - start) + 2
        std::int32_t region;
        std::uint8_t flags;
        std::uint32_t smallest, capacity;
        bool fits;
        std::uint32_t code;
        std::uint32_t simple;
    };
    // With end 0xFE the size is 0x100, equal to the capacity: code 1 if fits is set, otherwise
    // 0x100 + 4 is too much and gives 6. With end 0xFA, 0xFC + 4 = 0x100 just fits. In the last
    // case 0xFC + 0xFFFFFFFF wraps in 32 bits to 0xFB, so the code is 1; a 64-bit sum would change
    // that.
    const Case cases[] = {
        {"excluded, whatever else", 0x100, 0x100, -1, 0x04, 4, 0, false, 8, 8},
        {"no region even when too large", 0x0, 0x1000, -1, 0, 4, 0x100, false, 2, 2},
        {"a point", 0x100, 0x100, 3, 0, 4, 0x100, false, 4, 1},
        {"larger than the capacity", 0x0, 0x100, 3, 0, 4, 0x100, true, 3, 1},
        {"exactly the capacity, fitting", 0x0, 0xFE, 3, 0, 4, 0x100, true, 1, 1},
        {"exactly the capacity, with the smallest beside it", 0x0, 0xFE, 3, 0, 4, 0x100, false, 6,
         1},
        {"room for the smallest too", 0x0, 0xFA, 3, 0, 4, 0x100, false, 1, 1},
        {"a sum that wraps", 0x0, 0xFA, 3, 0, 0xFFFFFFFF, 0x100, false, 1, 1},
    };
    for (const Case& c : cases) {
        CProfilerFunctionIndex index;
        CProfilerFunctionRecord* record = Record(index, "f", c.start, c.end);
        record->region = c.region;
        record->flags = c.flags;
        CProfilerAddressRange range;
        range.Init(c.start, c.end);
        range.AddRecord(record);
        range.ClassifyPlacement(c.smallest, c.capacity, c.fits);
        EXPECT_EQ(record->state, c.code) << c.what;
        // Overwrites the state just checked, so the order of the two calls matters. It looks at
        // neither size nor capacity and yields just 8, 2 or 1 here.
        range.ClassifySimple();
        EXPECT_EQ(record->state, c.simple) << c.what;
    }

    // A group too large for the capacity, or too large with the smallest beside it.
    CProfilerFunctionIndex index;
    CProfilerFunctionRecord* a = Record(index, "a", 0x0, 0x7E);      // 0x80
    CProfilerFunctionRecord* b = Record(index, "b", 0x1000, 0x107E); // 0x80
    a->region = b->region = 1;
    auto* group = new CProfilerFunctionGroup;
    group->Init(1);
    group->Add(a);
    group->Add(b);
    CProfilerAddressRange range;
    range.Init(0, 0x7E);
    range.AddRecord(a);
    // Alone, a would fit with 0x80 + 4, but the group total of 0x100 decides, even though b is not
    // in the range. 0x100 exceeds 0xFF (code 7); 0x100 + 4 exceeds 0x102 (code 5) but equals 0x104
    // (code 1).
    range.ClassifyPlacement(4, 0xFF, false);
    EXPECT_EQ(a->state, 7u);
    range.ClassifyPlacement(4, 0x102, false);
    EXPECT_EQ(a->state, 5u);
    range.ClassifyPlacement(4, 0x104, false);
    EXPECT_EQ(a->state, 1u);

    FixedRegions regions;
    // A start above 32 bits shows that the resolver receives just the low half, 0x80001000, as a
    // 32-bit address. The record's own pointer travels as the context, and the answer 9 replaces
    // region 1.
    a->start = 0x1'8000'1000;
    range.ResolveRegions(regions, 42);
    ASSERT_EQ(regions.asked.size(), 1u);
    EXPECT_EQ(regions.asked[0].address, 0x80001000u);
    EXPECT_EQ(regions.asked[0].kind, TargetAddress::kind_32);
    EXPECT_EQ(regions.asked[0].argument, 42u);
    EXPECT_EQ(regions.asked[0].context, reinterpret_cast<std::uintptr_t>(a));
    EXPECT_EQ(a->region, 9);
    a->start = 0;
}

TEST(ProfilerAddressRangeTest, OverlayContextsAndTagSnapshots) {
    const handles::OverlayAreaHandle one = handles::MakeOverlayAreaHandle(1);
    const handles::OverlayAreaHandle two = handles::MakeOverlayAreaHandle(2);
    CProfilerOverlayContext first, second, third;
    first.Init(0x100, 0x200, 1, one);
    second.Init(0x100, 0x200, 2, two);
    third.Init(0x300, 0x400, 3, two);
    CProfilerOverlayContextList list;
    list.assign({nullptr, &first, &second, &third});
    // The null entry is passed over, and of the two contexts with this area the earlier one in the
    // list is returned.
    EXPECT_EQ(list.FindByArea(two), &second);
    EXPECT_EQ(list.FindByArea(handles::MakeOverlayAreaHandle(3)), nullptr);
    EXPECT_EQ(FindOverlayContext(nullptr), nullptr);
    // The contexts built on the stack above do not enter this count.
    EXPECT_EQ(CountOverlayContexts(), 0);

    CProfilerTagSnapshotQueue queue;
    // An empty queue is accepted and nothing happens.
    RestoreOldest(queue);
    auto oldest = std::make_shared<CProfilerTagSnapshot>();
    oldest->push_back({&first, 10});
    // An entry without a context is skipped, and the one after it is still restored.
    oldest->push_back({nullptr, 11});
    oldest->push_back({&third, 12});
    auto newer = std::make_shared<CProfilerTagSnapshot>();
    newer->push_back({&first, 20});
    queue.push_back(oldest);
    queue.push_back(newer);
    RestoreOldest(queue);
    EXPECT_EQ(first.tag, 10u);
    EXPECT_EQ(third.tag, 12u);
    // No snapshot entry names second, so it keeps the tag from Init.
    EXPECT_EQ(second.tag, 2u);
    // Each restore takes one snapshot off the front, so the newer one is applied by the next call.
    ASSERT_EQ(queue.size(), 1u);
    RestoreOldest(queue);
    EXPECT_EQ(first.tag, 20u);
    EXPECT_TRUE(queue.empty());
}

} // namespace
