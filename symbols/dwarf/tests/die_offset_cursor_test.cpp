// The offset cursor's shortcuts and misses, and the order of scope entries.

#include "symbols/dwarf/die_offset_cursor.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using symbols::CDWARFEntry;
using symbols::CDWARFEntryList;
using symbols::DIEOffsetCursor;
using symbols::kNoEntry;

struct Reports : symbols::CBadOffsetReporter {
    void Report(std::uint32_t offset, std::uint32_t referrer) override {
        seen.emplace_back(offset, referrer);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
};

// A store of entries with the given offsets, numbered by position.
CDWARFEntryList Store(std::initializer_list<std::uint32_t> offsets) {
    CDWARFEntryList s;
    std::uint32_t i = 0;
    for (std::uint32_t o : offsets) {
        CDWARFEntry e;
        e.offset = o;
        e.index = i++;
        s.push_back(e);
    }
    return s;
}

TEST(DIEOffsetCursor, ShortcutsAndMisses) {
    CDWARFEntryList s = Store({0x0b, 0x20, 0x30, 0x48});
    Reports r;
    DIEOffsetCursor c(s, &r);
    EXPECT_EQ(c.IndexOf(0x0b), 0u);
    EXPECT_EQ(c.LastIndex(), 0u);
    EXPECT_EQ(c.IndexOf(0x20), 1u);
    // The repeat answers from the cursor alone, even when the store has changed under it.
    s.At(1)->offset = 0x21;
    EXPECT_EQ(c.IndexOf(0x20), 1u);
    s.At(1)->offset = 0x20;
    EXPECT_EQ(c.IndexOf(0x48), 3u);
    EXPECT_EQ(c.IndexOf(0x30), 2u);
    EXPECT_TRUE(r.seen.empty());
    // Between two entries: all ones, reported with the offset asked before, position lost.
    EXPECT_EQ(c.IndexOf(0x31), kNoEntry);
    EXPECT_EQ(r.seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x31, 0x30}}));
    EXPECT_EQ(c.LastOffset(), kNoEntry);
    EXPECT_EQ(c.LastIndex(), kNoEntry);
    // All ones is never a repeat.
    c.Remember(kNoEntry, 2);
    EXPECT_EQ(c.IndexOf(kNoEntry), kNoEntry);
    EXPECT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(c.IndexOf(0x1000), kNoEntry);
    EXPECT_EQ(r.seen.back(), (std::pair<std::uint32_t, std::uint32_t>{0x1000, kNoEntry}));
    // Entries appended after the cursor has searched are found too.
    CDWARFEntry later;
    later.offset = 0x1000;
    s.push_back(later);
    EXPECT_EQ(c.IndexOf(0x1000), 4u);
    EXPECT_EQ(c.IndexOf(0x0b), 0u);
    s.clear();
    EXPECT_EQ(c.IndexOf(0x20), kNoEntry);
}

// The search starts at the end of the store and doubles its way back: every offset is found at
// whatever distance from the end, and one between two entries, before the first or past the last
// is a miss.
TEST(DIEOffsetCursor, FindsEveryOffsetAtAnyDistanceFromTheEnd) {
    CDWARFEntryList s;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        CDWARFEntry e;
        e.offset = 0x10 + 3 * i;
        e.index = i;
        s.push_back(e);
    }
    Reports r;
    DIEOffsetCursor c(s, &r);
    for (std::uint32_t i = 0; i < 1000; i += 7) {
        c.Forget();
        EXPECT_EQ(c.IndexOf(0x10 + 3 * i), i);
        c.Forget();
        EXPECT_EQ(c.IndexOf(0x10 + 3 * (999 - i)), 999 - i);
    }
    EXPECT_TRUE(r.seen.empty());
    for (const std::uint32_t missing : {0x0fu, 0x11u, 0x10u + 3 * 500 + 1, 0x10u + 3 * 999 + 1}) {
        c.Forget();
        EXPECT_EQ(c.IndexOf(missing), kNoEntry) << missing;
    }
    EXPECT_EQ(r.seen.size(), 4u);
}

TEST(DIEOffsetCursor, UnsortedOrEmptyStoresAnswerWithoutFault) {
    CDWARFEntryList empty;
    DIEOffsetCursor c(empty, nullptr);
    EXPECT_EQ(c.IndexOf(0), kNoEntry);
    CDWARFEntryList s = Store({0x50, 0x10, 0x40});
    DIEOffsetCursor d(s, nullptr);
    EXPECT_EQ(d.IndexOf(0x50), 0u);
    EXPECT_EQ(d.IndexOf(0x10), 1u);
}

TEST(ScopeOrder, ByStartThenDepthThenEnd) {
    CDWARFEntryList s = Store({1, 2, 3});
    CDWARFEntry& outer = *s.At(0);
    CDWARFEntry& inner = *s.At(1);
    inner.parent = 0;
    outer.value = inner.value = 0x100;
    outer.value2 = 0x200;
    inner.value2 = 0x180;
    const symbols::ScopeOrder by_depth{&s, false};
    const symbols::ScopeOrder by_end{&s, true};
    EXPECT_TRUE(by_depth(&outer, &inner));
    EXPECT_FALSE(by_depth(&inner, &outer));
    EXPECT_TRUE(by_end(&inner, &outer));
    // Without a store, equal starts are equivalent: a set keeps the first.
    std::set<CDWARFEntry*, symbols::ScopeOrder> set(symbols::ScopeOrder{nullptr, false});
    set.insert(&outer);
    EXPECT_FALSE(set.insert(&inner).second);
    s.At(2)->value = 0x1'0000'0000;
    EXPECT_TRUE(by_depth(&outer, s.At(2)));
    // Starts compare as unsigned 64-bit numbers, the upper half first.
    CDWARFEntry& high = *s.At(2);
    high.value = 0xFFFFFFFF'00000000;
    outer.value = 0x00000001'FFFFFFFF;
    EXPECT_TRUE(by_depth(&outer, &high));
    EXPECT_FALSE(by_end(&high, &outer));
}

// Scope sets hold records that start with their entry: they order as their entries do.
TEST(ScopeOrder, RecordsOrderByTheirEntries) {
    struct ScopeRecord {
        CDWARFEntry* entry;
        int payload;
    };
    CDWARFEntryList s = Store({1, 2, 3, 4});
    const struct {
        std::uint64_t start, end;
        std::uint32_t parent;
    } scopes[] = {{0x200, 0x300, kNoEntry},
                  {0x100, 0x400, kNoEntry},
                  {0x100, 0x180, 1},
                  {0x100, 0x180, kNoEntry}};
    std::vector<ScopeRecord> records;
    for (std::uint32_t i = 0; i < 4; ++i) {
        s.At(i)->value = scopes[i].start;
        s.At(i)->value2 = scopes[i].end;
        s.At(i)->parent = scopes[i].parent;
        records.push_back({s.At(i), int(i)});
    }
    std::set<const ScopeRecord*, symbols::ScopeOrder> by_depth(symbols::ScopeOrder{&s, false});
    std::set<const ScopeRecord*, symbols::ScopeOrder> by_end(symbols::ScopeOrder{&s, true});
    for (const ScopeRecord& r : records) {
        by_depth.insert(&r);
        by_end.insert(&r);
    }
    std::vector<int> depth_order, end_order;
    for (const ScopeRecord* r : by_depth)
        depth_order.push_back(r->payload);
    for (const ScopeRecord* r : by_end)
        end_order.push_back(r->payload);
    // At 0x100: the two outermost by their ends, then the nested one; without depths the
    // nested range equals the outer one of the same end and is not kept.
    EXPECT_EQ(depth_order, (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(end_order, (std::vector<int>{2, 1, 0}));
    const CDWARFEntry* a = s.At(1);
    const CDWARFEntry* b = s.At(2);
    EXPECT_TRUE(symbols::ScopeOrder({&s, false})(a, b));
}

} // namespace
