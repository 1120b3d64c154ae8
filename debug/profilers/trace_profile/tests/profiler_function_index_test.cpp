/*
 * Exercises the index that creates function records, files them under ranges by start address and
 * finds them again by start, by overlay tag or by any address inside a range. Records come from
 * NewNamed and are unknown to lookups until AddFunction; lookups by inner address also need
 * BuildSearchTree after the ranges are in place. The index owns its records in blocks, so Clear
 * ends the life of each pointer it handed out. Further tests cover selection, placement states,
 * groups, callers and overlay contexts across the whole index.
 */
#include "debug/profilers/trace_profile/profiler_function_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Functions of 0x20 bytes every 0x100 bytes from 0x1000.
std::vector<CProfilerFunctionRecord*> AddSpaced(CProfilerFunctionIndex& index, std::size_t n) {
    // records[i] starts at 0x1000 + 0x100 * i. The pointers belong to the index and are valid
    // until it is cleared or destroyed.
    std::vector<CProfilerFunctionRecord*> records;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t start = 0x1000 + 0x100 * i;
        // Creating a record does not file it; the AddFunction call below makes it findable by its
        // start.
        records.push_back(index.NewNamed("f" + std::to_string(i), start, start + 0x20));
        index.AddFunction(records.back());
    }
    return records;
}

// Every range the tree reaches from its root, in order.
void InOrder(const CProfilerAddressRange* range, std::vector<const CProfilerAddressRange*>& out,
             std::size_t depth = 0) {
    // Stops the recursion if the links form a cycle. The limit is generous: a balanced tree of
    // 1000 ranges is about ten levels deep.
    ASSERT_LT(depth, 64u);
    if (range == nullptr)
        return;
    InOrder(range->left, out, depth + 1);
    out.push_back(range);
    InOrder(range->right, out, depth + 1);
}

TEST(ProfilerFunctionIndexTest, SearchTreesReachEveryRange) {
    // Covers the empty index, small sizes around powers of two, and one large enough for a deep
    // tree.
    for (const std::size_t n : {0, 1, 2, 3, 4, 5, 7, 1000}) {
        SCOPED_TRACE(n);
        CProfilerFunctionIndex index;
        const auto records = AddSpaced(index, n);
        // Null even when a function starts there, because the search tree has not been built yet.
        EXPECT_EQ(index.FindByAddress(0x1000), nullptr);
        index.BuildSearchTree();
        ASSERT_EQ(index.SortedRanges().size(), n);
        std::vector<const CProfilerAddressRange*> walked;
        // The first sorted range serves as the root. As the walk must also yield it first, it can
        // have no left child, and the other ranges hang to its right. With no ranges there is no
        // element 0 to take.
        InOrder(n == 0 ? nullptr : index.SortedRanges()[0], walked);
        ASSERT_EQ(walked.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(walked[i], index.SortedRanges()[i]);
            const std::uint64_t start = 0x1000 + 0x100 * i;
            EXPECT_EQ(index.FindByAddress(start), records[i]);
            // The end address belongs to the range: 0x1020 finds the first function and 0x1021
            // finds nothing.
            EXPECT_EQ(index.FindByAddress(start + 0x20), records[i]);
            EXPECT_EQ(index.FindByAddress(start + 4), records[i]);
            // Between two functions, and before the first.
            EXPECT_EQ(index.FindByAddress(start + 0x21), nullptr);
            EXPECT_EQ(index.FindByAddress(start - 1), nullptr);
            // Exact starts only.
            EXPECT_EQ(index.FindFunction(start), records[i]);
            EXPECT_EQ(index.FindFunction(start + 4), nullptr);
        }
        EXPECT_EQ(index.FindByAddress(0xFFFFFFFFFFFFFFFF), nullptr);
    }
}

TEST(ProfilerFunctionIndexTest, RecordsOfOneStartShareARange) {
    CProfilerFunctionIndex index;
    // Three records with one start and different ends: a and c keep the default overlay tag, b
    // gets tag 7.
    CProfilerFunctionRecord* a = index.NewNamed("a", 0x2000, 0x2010);
    CProfilerFunctionRecord* b = index.NewNamed("b", 0x2000, 0x2040);
    b->overlayTag = 7;
    CProfilerFunctionRecord* c = index.NewNamed("c", 0x2000, 0x2008);
    index.AddFunction(a);
    index.AddFunction(b);
    // Record a already holds the default tag at this start, so c is turned away and the count
    // stays at 2.
    index.AddFunctionOnce(c, GetDefaultOverlayTag());
    index.AddFunction(nullptr);
    EXPECT_EQ(index.RangesByStart().size(), 1u);
    EXPECT_EQ(index.RecordsAdded(), 2u);
    CProfilerAddressRange* range = index.FindRange(0x2000);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->records.size(), 2u);
    // Without a tag, the record added first answers.
    EXPECT_EQ(index.FindFunction(0x2000), a);
    EXPECT_EQ(index.FindFunctionTagged(0x2000, 7), b);
    EXPECT_EQ(index.FindFunctionTagged(0x2000, 8), nullptr);
    // No record here has tag 8, so c now goes in.
    index.AddFunctionOnce(c, 8);
    EXPECT_EQ(index.RecordsAdded(), 3u);

    // Moves the end of the record and of its range together, and returns that range.
    EXPECT_EQ(index.SetFunctionEnd(a, 0x2080), range);
    EXPECT_EQ(a->end, 0x2080u);
    EXPECT_EQ(range->end, 0x2080u);
    // Never added, so it has no range: the call returns null and leaves the end as it was.
    CProfilerFunctionRecord* loose = index.NewNamed("loose", 0x9000, 0x9010);
    EXPECT_EQ(index.SetFunctionEnd(loose, 0x9020), nullptr);
    EXPECT_EQ(loose->end, 0x9010u);

    index.BuildSearchTree();
    // 0x2050 lies past the first ends of all three records and is found only through the new end
    // 0x2080.
    EXPECT_EQ(index.FindByAddress(0x2050), a);
}

TEST(ProfilerFunctionIndexTest, BlocksOfRecordsAndTheirRelease) {
    CProfilerFunctionIndex index;
    // Every record joins one group that also holds a record of its own, so that the group tells
    // how many of the index's records were destroyed.
    CProfilerFunctionGroup group;
    group.Init(1);
    CProfilerFunctionRecord outside;
    // Its start is far from those used below, since a group takes one member per start. Staying a
    // member, it also keeps the group from being freed when the index's records leave, which
    // matters because the group is a local variable.
    outside.InitNamed("outside", 0xFFFF0000, 0xFFFF0010);
    group.Add(&outside);
    std::vector<CProfilerFunctionRecord*> records;
    // One more than the 8192 records of a default block, so the last record opens a second block.
    for (std::uint64_t i = 0; i < 8193; ++i) {
        records.push_back(index.NewNamed("r", 0x10 * i, 0x10 * i + 8));
        group.Add(records.back());
        EXPECT_EQ(index.RecordBlockCount(), i < 8192 ? 1u : 2u);
    }
    // The difference of the pointers shows that the first 8192 records lie side by side in one
    // block.
    EXPECT_EQ(records[8191] - records[0], 8191);
    EXPECT_EQ(group.members.size(), 8194u);
    index.AddFunction(records[0]);
    EXPECT_EQ(index.RangeBlockCount(), 1u);

    index.Clear();
    EXPECT_EQ(group.members.size(), 1u);
    EXPECT_EQ(index.RecordBlockCount(), 0u);
    EXPECT_EQ(index.RangeBlockCount(), 0u);
    EXPECT_EQ(index.RecordsAdded(), 0u);
    EXPECT_TRUE(index.RangesByStart().empty());
    EXPECT_TRUE(index.SortedRanges().empty());
    // Releases the outside record, so that it can join again after the group is initialised anew.
    group.Destroy();

    // A block size of 0 gives no slot: nothing is added for the record that has no range.
    index.recordBlockSize = 0;
    EXPECT_EQ(index.NewNamed("x", 1, 2), nullptr);
    EXPECT_EQ(index.NewEmpty(), nullptr);
    EXPECT_EQ(index.NewTask(nullptr), nullptr);
    index.recordBlockSize = 4;
    index.rangeBlockSize = 0;
    // The record itself can be made, but a range block size of 0 leaves nowhere to file it, so the
    // count and the map stay unchanged.
    CProfilerFunctionRecord* stranded = index.NewNamed("x", 0x40, 0x48);
    index.AddFunction(stranded);
    EXPECT_EQ(index.RecordsAdded(), 0u);
    EXPECT_TRUE(index.RangesByStart().empty());
    EXPECT_EQ(index.FindFunction(0x40), nullptr);

    // A block size changed between blocks: each block is released by the size it was made
    // with, and only its slots handed out.
    index.Clear();
    group.Init(2);
    group.Add(&outside);
    std::uint64_t start = 0x100;
    // start is captured by reference and moves on across calls, so each record gets a start of its
    // own and the group accepts it.
    const auto make = [&](std::uint32_t blockSize, int count) {
        index.recordBlockSize = blockSize;
        for (int i = 0; i < count; ++i, start += 0x10)
            group.Add(index.NewNamed("y", start, start + 8));
    };
    // Four records fill the block of 4, and the next call opens a block of 2. The first record
    // made under size 100 still takes the second slot of that block; the one after it opens the
    // third block. With the outside record that makes 8 members.
    make(4, 4);
    make(2, 1);
    EXPECT_EQ(index.RecordBlockCount(), 2u);
    make(100, 1);
    EXPECT_EQ(index.RecordBlockCount(), 2u);
    make(100, 1);
    EXPECT_EQ(index.RecordBlockCount(), 3u);
    EXPECT_EQ(group.members.size(), 8u);
    // One slot of the last block's 100 was handed out, so Clear must not destroy the other 99 as
    // records.
    index.Clear();
    EXPECT_EQ(group.members.size(), 1u);
    group.Destroy();
}

TEST(ProfilerFunctionIndexTest, SelectionAndWholeIndexOperations) {
    CProfilerFunctionIndex index;
    const auto records = AddSpaced(index, 10);
    // These calls return the number of records selected afterwards, not the number changed:
    // toggling ten with one selected gives 9.
    EXPECT_EQ(index.SetAllSelected(true), 10u);
    EXPECT_EQ(index.CountSelected(), 10u);
    EXPECT_EQ(index.ToggleAllSelected(), 0u);
    records[3]->flags |= CProfilerFunctionRecord::kSelected;
    EXPECT_EQ(index.ToggleAllSelected(), 9u);
    EXPECT_EQ(index.DeselectAll(), 0u);
    EXPECT_EQ(index.CountSelected(), 0u);

    // A record counts as active once counter 0, its calls, is above zero.
    records[2]->counters.Add(0, 1, false);
    records[5]->counters.Add(0, 2, false);
    records[5]->end = records[5]->start + 6; // size 8
    EXPECT_EQ(index.CountActive(), 2u);
    EXPECT_EQ(index.SmallestActiveSize(), 8u);
    // Sums the texts of the two called records; the eight others add nothing.
    EXPECT_EQ(index.DescriptionLength(),
              records[2]->Description().size() + records[5]->Description().size());
    index.SetAllHidden();
    EXPECT_NE(records[9]->flags & CProfilerFunctionRecord::kHidden, 0);

    // Record 5 now has a region and calls, record 4 neither, and they come out in different
    // states.
    records[5]->region = 1;
    index.ClassifyAllSimple();
    EXPECT_EQ(records[5]->state, 1u);
    EXPECT_EQ(records[4]->state, 2u);
    // The smallest called size (8) beside a record of 0x22 does not fit in 0x28.
    records[2]->region = 1;
    index.ClassifyAllPlacements(0x28, false);
    EXPECT_EQ(records[2]->state, 6u);
    // 0x22 + 8 is exactly 0x2A, and an exact fit still counts as fitting.
    index.ClassifyAllPlacements(0x2A, false);
    EXPECT_EQ(records[2]->state, 1u);

    records[1]->qualifier = "q";
    index.ClearAllQualifiers();
    EXPECT_EQ(records[1]->qualifier, "");
    index.ResetAllRecords();
    EXPECT_EQ(index.CountActive(), 0u);
    // All ones in 32 bits stands for no active record, as any real size would be smaller or equal.
    EXPECT_EQ(index.SmallestActiveSize(), 0xFFFFFFFFu);
}

TEST(ProfilerFunctionIndexTest, GroupsCallersAndPinnedRanges) {
    CProfilerFunctionIndex index;
    const auto records = AddSpaced(index, 6);
    // Setting the id alone joins nothing: the records get their group when BuildGroups runs.
    records[1]->groupId = 3;
    records[4]->groupId = 3;
    records[2]->groupId = 5;
    EXPECT_EQ(index.FindGroup(3), nullptr);
    EXPECT_EQ(index.FindGroup(-1), nullptr);
    // Returns 5 here, where groups 3 and 5 are new, and 0 below, where no group is made.
    EXPECT_EQ(index.BuildGroups(), 5);
    CProfilerFunctionGroup* three = index.FindGroup(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->members.size(), 2u);
    EXPECT_EQ(records[4]->group, three);
    // A grouped record is placed with its whole group: two members of 0x22 make 0x44.
    EXPECT_EQ(records[1]->PlacementSize(), 0x44u);
    EXPECT_EQ(records[2]->GroupId(), 5);
    EXPECT_EQ(records[0]->GroupId(), -1);
    // Building again joins nobody twice and makes no new group.
    EXPECT_EQ(index.BuildGroups(), 0);
    EXPECT_EQ(index.FindGroup(3), three);
    EXPECT_EQ(three->totalSize, 0x44u);
    // A record of the id added later, at a start before the members', joins their group.
    CProfilerFunctionRecord* late = index.NewNamed("late", 0x800, 0x810);
    late->groupId = 3;
    index.AddFunction(late);
    EXPECT_EQ(index.FindGroup(3), three);
    EXPECT_EQ(index.BuildGroups(), 0);
    EXPECT_EQ(late->group, three);
    EXPECT_EQ(three->members.size(), 3u);
    EXPECT_EQ(three->totalSize, 0x44u + 0x12u);

    // A record whose id changed moves to the group of its new id.
    records[4]->groupId = 6;
    EXPECT_EQ(index.BuildGroups(), 6);
    EXPECT_EQ(records[4]->GroupId(), 6);
    EXPECT_EQ(three->members.size(), 2u);
    EXPECT_FALSE(three->Contains(records[4]));
    // What is left is f1 with 0x22 and the late record with 0x12.
    EXPECT_EQ(three->totalSize, 0x22u + 0x12u);
    // Moving the last member frees the old group (the memory checkers see it).
    records[4]->groupId = 7;
    EXPECT_EQ(index.BuildGroups(), 7);
    EXPECT_EQ(index.FindGroup(6), nullptr);

    // f0 and f3 called f5: their call nodes lead to it.
    for (CProfilerFunctionRecord* caller : {records[0], records[3]}) {
        // The node sits in the caller and points at the callee, so finding callers means looking
        // through the nodes of other records.
        CallPathEntry entry;
        entry.Init({caller->start}, nullptr, records[5]);
        caller->callNodes.Add(entry);
    }
    // Holds a wrong record beforehand to show that the list is replaced, not extended; the null
    // callee below empties it too.
    std::vector<CProfilerFunctionRecord*> callers{records[1]};
    index.CollectCallers(records[5], callers);
    EXPECT_EQ(callers, (std::vector<CProfilerFunctionRecord*>{records[0], records[3]}));
    index.CollectCallers(nullptr, callers);
    EXPECT_TRUE(callers.empty());
    index.ClearAllCallData();
    index.CollectCallers(records[5], callers);
    EXPECT_TRUE(callers.empty());

    records[3]->flags |= CProfilerFunctionRecord::kPinned;
    index.RemovePinnedRanges();
    EXPECT_EQ(index.FindFunction(records[3]->start), nullptr);
    // Six spaced functions and the late one make seven ranges, less the pinned one.
    EXPECT_EQ(index.RangesByStart().size(), 6u);
    // Still a record of the index's pool: its name is intact.
    EXPECT_EQ(records[3]->name, "f3");
}

TEST(ProfilerFunctionIndexTest, OverlayContextsAreTheIndexs) {
    CProfilerFunctionIndex index;
    // The index takes ownership, so the test does not delete the context and must not use the
    // pointer after Clear.
    auto* context = new CProfilerOverlayContext;
    context->Init(0x100, 0x200, 4, handles::MakeOverlayAreaHandle(6));
    index.AddOverlayContext(context);
    EXPECT_EQ(index.OverlayContextCount(), 1u);
    EXPECT_EQ(index.FindOverlayContextByArea(handles::MakeOverlayAreaHandle(6)), context);
    EXPECT_EQ(index.FindOverlayContextByArea(handles::MakeOverlayAreaHandle(7)), nullptr);
    index.Clear();
    EXPECT_EQ(index.OverlayContextCount(), 0u);
}

} // namespace
