/*
 * Checks how written address ranges collapse into sorted, disjoint ranges. One table of cases
 * drives two paths: all records merged at once by sort_and_merge, and records added one at a time
 * to a pending_flush_list, which also runs each case backwards. Plain start/end pairs are turned
 * into write_records on the way in and back into pairs for comparison, so the table itself checks
 * addresses alone. Further tests cover long runs of small writes, writes that join several
 * entries, emptying the list, and the record built from a memory request.
 */
#include "cores/mips/model/pending_flush.h"

#include "foundation/numbers/basic_accessor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using mips_memory::pending_flush_list;
using mips_memory::write_record;

constexpr std::uint32_t kind32 = TargetAddress::kind_32;
constexpr std::uint32_t kind64 = TargetAddress::kind_64;

struct span {
    std::uint64_t start;
    std::uint64_t end; // 0: to the top of the space
};

// EXPECT_EQ on vectors of spans needs this operator, and the one below prints the ranges in hex
// when a comparison fails. Both sit in the span's own namespace so that argument-dependent lookup
// finds them from inside the library templates.
bool operator==(const span& a, const span& b) {
    return a.start == b.start && a.end == b.end;
}

std::ostream& operator<<(std::ostream& out, const span& s) {
    return out << std::hex << "[" << s.start << ", " << s.end << ")";
}

// Leaves type and asid as write_record sets them; a test that cares about those fields has to fill
// them in itself.
write_record record(span s, std::uint32_t kind, std::uint32_t thread = 0) {
    write_record r;
    r.thread = thread;
    r.range.start = s.start;
    r.range.end = s.end;
    r.range.kind = kind;
    // With both bounds 0 the range could mean nothing or everything, so the flag marks it as the
    // whole space. {0x1000, 0x1000} keeps flag 0 and counts as empty, while {0xFFFFFF00, 0} keeps
    // flag 0 and runs to the top.
    r.range.flag = s.start == 0 && s.end == 0 ? 1 : 0;
    return r;
}

// Drops thread, kind and flag, so a wrong value there goes unseen unless a test reads the records
// directly.
std::vector<span> spans(const std::vector<write_record>& records) {
    std::vector<span> out;
    for (const write_record& r : records) {
        out.push_back({r.range.start, r.range.end});
    }
    return out;
}

struct merge_case {
    const char* what;
    std::uint32_t kind;
    std::vector<span> in;
    std::vector<span> out;
};

// Ranges are half-open: {0x1000, 0x1010} and {0x1010, 0x1020} touch and join, while a start of
// 0x1011 leaves byte 0x1010 uncovered and keeps the two apart. For the 32-bit kind, 0x1'00001000
// counts as 0x1000, so it joins {0x1010, 0x1020} into {0x1000, 0x1020}. Each expected list is in
// ascending order and must hold for both arrival orders, since two tests share the table.
const merge_case merge_cases[] = {
    {"empty list", kind64, {}, {}},
    {"one entry", kind64, {{0x1000, 0x1010}}, {{0x1000, 0x1010}}},
    {"touching", kind64, {{0x1000, 0x1010}, {0x1010, 0x1020}}, {{0x1000, 0x1020}}},
    {"contained", kind64, {{0x1000, 0x1100}, {0x1040, 0x1080}}, {{0x1000, 0x1100}}},
    {"ordered by start",
     kind64,
     {{0x2000, 0x2004}, {0x1000, 0x1004}},
     {{0x1000, 0x1004}, {0x2000, 0x2004}}},
    {"same start keeps the longer",
     kind64,
     {{0x1000, 0x1004}, {0x1000, 0x1040}},
     {{0x1000, 0x1040}}},
    {"same start, longer first", kind64, {{0x1000, 0x1040}, {0x1000, 0x1004}}, {{0x1000, 0x1040}}},
    {"overlap extends",
     kind64,
     {{0x1000, 0x1010}, {0x1008, 0x1030}, {0x1040, 0x1044}},
     {{0x1000, 0x1030}, {0x1040, 0x1044}}},
    {"chain across a gap-free run",
     kind64,
     {{0x30, 0x40}, {0x10, 0x20}, {0x20, 0x30}, {0x50, 0x60}},
     {{0x10, 0x40}, {0x50, 0x60}}},
    {"a one-byte gap stays",
     kind64,
     {{0x1000, 0x1010}, {0x1011, 0x1020}},
     {{0x1000, 0x1010}, {0x1011, 0x1020}}},
    {"compatibility segment addresses",
     kind64,
     {{0xFFFFFFFF80001010, 0xFFFFFFFF80001020}, {0xFFFFFFFF80001000, 0xFFFFFFFF80001010}},
     {{0xFFFFFFFF80001000, 0xFFFFFFFF80001020}}},
    {"to the top of the 64-bit space absorbs the rest",
     kind64,
     {{0xFFFFFFFFFFFFF000, 0}, {0xFFFFFFFFFFFFFF00, 0xFFFFFFFFFFFFFF10}},
     {{0xFFFFFFFFFFFFF000, 0}}},
    {"touching the top of the 64-bit space",
     kind64,
     {{0xFFFFFFFFFFFFFF00, 0xFFFFFFFFFFFFFFF0}, {0xFFFFFFFFFFFFFFF0, 0}},
     {{0xFFFFFFFFFFFFFF00, 0}}},
    {"to the top of the 32-bit space",
     kind32,
     {{0xFFFFFF00, 0}, {0xFFFFFFF0, 0xFFFFFFF8}},
     {{0xFFFFFF00, 0}}},
    {"32-bit addresses count their low halves",
     kind32,
     {{0x1'00001000, 0x1'00001010}, {0x1010, 0x1020}},
     {{0x1000, 0x1020}}},
    {"empty entries are dropped", kind64, {{0x1000, 0x1000}, {0x2000, 0x2004}}, {{0x2000, 0x2004}}},
};

TEST(SortAndMerge, Cases) {
    for (const merge_case& c : merge_cases) {
        std::vector<write_record> list;
        for (const span& s : c.in) {
            list.push_back(record(s, c.kind));
        }
        mips_memory::sort_and_merge(list);
        EXPECT_EQ(spans(list), c.out) << c.what;
    }
}

// The list kept as entries arrive ends as sort_and_merge leaves the same entries, in any order
// of arrival.
TEST(PendingFlushList, MergesAsEntriesArrive) {
    for (const merge_case& c : merge_cases) {
        // Both orders must give the same result: a backwards run makes an entry grow at its start
        // where the forward run made it grow at its end.
        for (bool reversed : {false, true}) {
            pending_flush_list list;
            std::vector<span> in = c.in;
            if (reversed) {
                in.assign(c.in.rbegin(), c.in.rend());
            }
            for (const span& s : in) {
                list.add(record(s, c.kind));
            }
            EXPECT_EQ(spans(list.entries()), c.out) << c.what << (reversed ? " (reversed)" : "");
        }
    }
}

TEST(PendingFlushList, ManySmallWritesKeepOneEntryPerArea) {
    pending_flush_list list;
    // A download of 4-byte writes into two areas, interleaved and each written backwards.
    constexpr std::uint64_t a = 0xFFFFFFFF80010000u;
    constexpr std::uint64_t b = 0x9800000000020000u;
    constexpr std::uint64_t words = 4096;
    // The counter is unsigned, so it stops at 0 and the body uses i - 1. The first pass writes the
    // last word, a + 0x3FFC to a + 0x4000, and each later one ends where the area's entry starts.
    for (std::uint64_t i = words; i > 0; --i) {
        list.add(record({a + 4 * (i - 1), a + 4 * i}, kind64, 1));
        list.add(record({b + 4 * (i - 1), b + 4 * i}, kind64, 1));
        // Checked on every pass, because a list that grew during the download and collapsed only
        // at the end would pass the final comparison.
        ASSERT_LE(list.size(), 2u);
    }
    // Starts order as unsigned numbers, so b (0x98...) comes before a (0xFF...) although a was
    // added first.
    EXPECT_EQ(spans(list.entries()), (std::vector<span>{{b, b + 4 * words}, {a, a + 4 * words}}));
    EXPECT_EQ(list.entries()[0].thread, 1u);

    // A write that bridges the two areas' neighbours joins only what it touches.
    list.add(record({a + 4 * words, a + 4 * words + 8}, kind64));
    EXPECT_EQ(list.entries()[1].range.end, a + 4 * words + 8);
    EXPECT_EQ(list.size(), 2u);

    // Taking hands over the entries and must leave the list empty, or the same ranges would be
    // handed out again.
    const std::vector<write_record> taken = list.take();
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_TRUE(list.empty());
}

TEST(PendingFlushList, BridgingWriteJoinsSeveralEntries) {
    pending_flush_list list;
    for (const span& s :
         std::vector<span>{{0x100, 0x110}, {0x120, 0x130}, {0x140, 0x150}, {0x200, 0x210}}) {
        list.add(record(s, kind64));
    }
    ASSERT_EQ(list.size(), 4u);
    // Starts inside the first entry, covers the second and ends inside the third, so three entries
    // and the gaps between them become 0x100 to 0x150. The entry at 0x200 is not touched.
    list.add(record({0x108, 0x148}, kind64));
    EXPECT_EQ(spans(list.entries()), (std::vector<span>{{0x100, 0x150}, {0x200, 0x210}}));
    list.add(record({0, 0}, kind64)); // the whole space
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entries()[0].range.start, 0u);
    EXPECT_EQ(list.entries()[0].range.end, 0u);
    // The merged entry has to carry the flag too: without it, bounds of 0 and 0 would read as an
    // empty range.
    EXPECT_EQ(list.entries()[0].range.flag, 1u);
}

TEST(PendingFlushList, RecordOfRequestKeepsThreadTypeAndAsid) {
    std::uint8_t bytes[8] = {};
    // Thread 3, type 9 and ASID 0x2A are all different, so a swapped field shows. Eight bytes from
    // 0x9000 give an exclusive end of 0x9008.
    memory::request r(3, zel::address_range(TargetAddress(0x9000, kind64), 8), bytes, 9, nullptr,
                      0x2A);
    const write_record w = mips_memory::record_of(r);
    EXPECT_EQ(w.thread, 3u);
    EXPECT_EQ(w.type, 9u);
    EXPECT_EQ(w.asid, 0x2Au);
    EXPECT_EQ(w.range.start, 0x9000u);
    EXPECT_EQ(w.range.end, 0x9008u);
}

} // namespace
