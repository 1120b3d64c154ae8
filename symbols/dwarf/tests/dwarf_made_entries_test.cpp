// The made entries' store: what its users hold across additions (references to entries), the
// order of a key's entries when keys take turns, the order of the keys, and the look-ups by key.

#include "symbols/dwarf/dwarf_made_entries.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using symbols::CDWARFEntry;
using symbols::CDWARFMadeEntries;

CDWARFEntry Made(std::uint32_t offset) {
    CDWARFEntry e;
    e.offset = offset;
    return e;
}

std::vector<std::uint32_t> Offsets(const CDWARFMadeEntries::Run& run) {
    std::vector<std::uint32_t> offsets;
    for (const CDWARFEntry& e : run)
        offsets.push_back(e.offset);
    return offsets;
}

// Many keys taking turns, in no order, against a map of vectors doing the same: each key's
// entries come back in the order they were added, the keys in ascending order, and every entry
// stays where it was when first added, however many blocks came after it.
TEST(MadeEntries, KeysTakingTurnsKeepTheirOrderAndEveryEntryStaysPut) {
    CDWARFMadeEntries store;
    std::map<std::uint32_t, std::vector<std::uint32_t>> expected;
    std::vector<std::pair<const CDWARFEntry*, std::uint32_t>> held;
    std::uint32_t offset = 0x90000000u;
    for (std::uint32_t round = 0; round < 1500; ++round) {
        const std::uint32_t key = (round * 7919u) % 331u;
        CDWARFEntry& e = store[key].push_back(Made(offset));
        EXPECT_EQ(&store[key].back(), &e);
        held.emplace_back(&e, offset);
        expected[key].push_back(offset++);
    }
    ASSERT_EQ(store.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [key, run] : store) {
        ASSERT_EQ(key, want->first);
        EXPECT_EQ(run.size(), want->second.size()) << key;
        EXPECT_EQ(Offsets(run), want->second) << key;
        ++want;
    }
    for (const auto& [entry, made] : held)
        EXPECT_EQ(entry->offset, made);
}

TEST(MadeEntries, LookUpsByKey) {
    CDWARFMadeEntries store;
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.find(5), store.end());
    EXPECT_EQ(store.count(5), 0u);
    EXPECT_THROW(store.at(5), std::out_of_range);
    store[20].push_back(Made(1));
    store[20].push_back(Made(2));
    store[10].push_back(Made(3));
    // A key asked for with [] is there, without entries.
    EXPECT_TRUE(store[30].empty());
    EXPECT_EQ(store[30].begin(), store[30].end());
    EXPECT_EQ(store[30].At(0), nullptr);
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store.count(20), 1u);
    EXPECT_EQ(store.at(20).size(), 2u);
    EXPECT_EQ(store.at(20).At(1)->offset, 2u);
    EXPECT_EQ(store.at(20).At(2), nullptr);
    EXPECT_EQ(store.find(10)->second.begin()->offset, 3u);
    // upper_bound: the first key above.
    EXPECT_EQ(store.upper_bound(9)->first, 10u);
    EXPECT_EQ(store.upper_bound(10)->first, 20u);
    EXPECT_EQ(store.upper_bound(25)->first, 30u);
    EXPECT_EQ(store.upper_bound(30), store.end());
    // An entry changed through a run reads back through a look-up.
    store[10].back().value = 77;
    EXPECT_EQ(store.at(10).begin()->value, 77u);
}

} // namespace
