// The named sorted container, with and without equal keys, over numbers and records.

#include "symbols/dwarf/sorted_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using symbols::SortedVector;

TEST(SortedVector, InsertKeepsOrder) {
    // The answers hold one flag per insertion, in the order of insertion: whether the value went
    // in. Without duplicates the second 5 answers false and the items stay 3, 5.
    struct Case {
        bool duplicates;
        std::vector<std::uint32_t> inserted;
        std::vector<std::uint32_t> items;
        std::vector<bool> answers;
    } cases[] = {
        {false, {5, 3, 5}, {3, 5}, {true, true, false}},
        {true, {5, 3, 5}, {3, 5, 5}, {true, true, true}},
        {false, {1, 2, 3, 0}, {0, 1, 2, 3}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SortedVector<std::uint32_t> v("numbers", c.duplicates);
        std::vector<bool> answers;
        for (std::uint32_t n : c.inserted)
            answers.push_back(v.Insert(n).second);
        EXPECT_EQ(v.items, c.items);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(v.name, "numbers");
    }
    // The refused 5 answers the position of the 5 kept; with duplicates the new 5 goes first.
    SortedVector<std::uint32_t> unique;
    unique.Insert(5);
    // The 3 goes in front, so the kept 5 moves from position 0 to 1, which is the position the
    // refused insertion must report.
    unique.Insert(3);
    const auto refused = unique.Insert(5).first;
    EXPECT_EQ(refused - unique.begin(), 1);
    SortedVector<std::uint32_t> dup("", true);
    dup.Insert(5);
    dup.Insert(3);
    const auto second = dup.Insert(5).first;
    // Position 1 puts the new 5 between the 3 and the older 5; position 2 would mean it went
    // behind its equal.
    EXPECT_EQ(second - dup.begin(), 1);
}

// One merge of many values leaves what as many single insertions leave, equal keys included.
TEST(SortedVector, InsertAllAsSingleInsertions) {
    // Equal starts make equal keys, and what tells such records apart. The comparison looks at
    // both, so keeping the wrong one of two equal keys, or swapping them, fails the test.
    struct Record {
        std::uint64_t start;
        int what;
        bool operator==(const Record& o) const { return start == o.start && what == o.what; }
    };
    // In the first case the 5 that came first stays and the 8 already kept wins, which gives
    // starts 1, 2, 5, 8, 9 with what 2, 0, 1, 0, 3. With duplicates the three 5s end newest first:
    // 6, 4, 1.
    struct Case {
        bool duplicates;
        std::vector<Record> kept;
        std::vector<Record> inserted;
    } cases[] = {
        {false, {{2, 0}, {8, 0}}, {{5, 1}, {1, 2}, {9, 3}, {5, 4}, {8, 5}}},
        {true, {{2, 0}, {8, 0}}, {{5, 1}, {1, 2}, {9, 3}, {5, 4}, {8, 5}, {5, 6}}},
        {false, {}, {{3, 1}, {3, 2}, {1, 3}}},
        {true, {{4, 0}}, {}},
        {false, {{4, 0}}, {{4, 1}}},
    };
    for (const Case& c : cases) {
        // The expected items come from the container's own Insert, so this test relies on
        // InsertKeepsOrder holding.
        SortedVector<Record> one("one", c.duplicates), all("all", c.duplicates);
        for (const Record& r : c.kept) {
            one.Insert(r);
            all.Insert(r);
        }
        for (const Record& r : c.inserted)
            one.Insert(r);
        all.InsertAll(c.inserted);
        EXPECT_EQ(all.items, one.items);
        EXPECT_EQ(all.name, "all");
    }
}

TEST(SortedVector, Find) {
    SortedVector<std::uint32_t> v;
    EXPECT_EQ(v.Find(3u), v.end());
    for (std::uint32_t n : {10u, 20u, 30u})
        v.Insert(n);
    EXPECT_EQ(v.Find(20u) - v.begin(), 1);
    // 25 falls between two items and 31 past the last; a search must not answer with the neighbour
    // 30.
    EXPECT_EQ(v.Find(25u), v.end());
    EXPECT_EQ(v.Find(31u), v.end());
    const SortedVector<std::uint32_t> copy = v;
    EXPECT_EQ(copy.items, v.items);
}

TEST(SortedVector, RecordsByStartAddress) {
    struct Record {
        std::uint64_t start;
        int what;
    };
    SortedVector<Record> v("m_Addr_ScopeMap");
    // Cut to 32 bits, 0x100000000 and 0x200000000 would both be 0: the third insertion would be
    // refused and the order would change.
    v.Insert({0x100000000, 1});
    v.Insert({0xFFFFFFFF, 2});
    v.Insert({0x200000000, 3});
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].what, 2);
    EXPECT_EQ(v[1].what, 1);
    EXPECT_EQ(v[2].what, 3);
    EXPECT_FALSE(v.Insert({0x100000000, 4}).second);
}

} // namespace
