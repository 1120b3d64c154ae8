/*
 * Checks how a page of sync addresses is filled from a program's source lines and symbols, and how
 * the filled page is then searched. A made-up context answers the line and symbol queries from two
 * small containers and counts them, so the tests can tell both which offsets were marked and how
 * often the program file was asked. The last test goes through the cache: the first search fills
 * the page, later ones reuse it, and Clear drops it.
 */
#include "debug/download/prog_file_sync_addresses.h"

#include "debug/threads/program_file_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A program of source lines (start, end exclusive) and symbol addresses.
class line_table_context : public ProgramFileContext {
public:
    // The map is ordered by start, so the first entry whose end lies beyond the address is the
    // line that holds it or the next one. Past the last line the range stays 0 to 0 and the record
    // keeps its defaults.
    SourceRecord SourceRangeAtAddress(const TargetAddress& address, TargetAddress& from,
                                      TargetAddress& to, int kind) override {
        ++rangeQueries;
        EXPECT_EQ(kind, 3);
        // The line that holds the address, or else the next one.
        SourceRecord r;
        from = to = TargetAddress(0, address.kind);
        for (const auto& [start, end] : lines) {
            if (address.value < end) {
                r.file = handles::FileHandle(1, 0);
                r.line = 10;
                from = TargetAddress(start, address.kind);
                to = TargetAddress(end, address.kind);
                break;
            }
        }
        return r;
    }
    // Answers a name only for the exact address of a symbol; an address inside a function but past
    // its start gets an empty string.
    std::string AddressToSymbol(const TargetAddress& address, TargetAddress& lookedUp,
                                std::uint32_t flags, std::int32_t) override {
        EXPECT_EQ(flags, 0x180u);
        ++symbolQueries;
        lookedUp = address;
        return symbols.count(address.value) ? "f" : "";
    }
    std::map<std::uint64_t, std::uint64_t> lines;
    std::set<std::uint64_t> symbols;
    int rangeQueries = 0;
    int symbolQueries = 0;
};

// Bit i sits in word i / 32 at position i % 32, so offset 40 is bit 8 of word 1. The result comes
// out in ascending order, as the expected lists are written.
std::vector<std::uint32_t> SetBits(const SyncAddressImpl::Bitmap& bitmap) {
    std::vector<std::uint32_t> bits;
    for (std::uint32_t i = 0; i < SyncAddressImpl::kPageSize; ++i)
        if ((bitmap[i / 32] >> (i % 32)) & 1u)
            bits.push_back(i);
    return bits;
}

constexpr std::uint64_t kPage = 0x80002000u;

TEST(CProgFileSyncAddresses, MarksLineStartsAndSymbolsAlignedDown) {
    struct Row {
        const char* name;
        // Signed, so that a line can begin before the page, as the one at -4 does.
        std::map<std::int64_t, std::int64_t> lines; // offsets within the page
        std::set<std::uint64_t> symbols;            // offsets within the page
        std::uint32_t alignment;
        std::vector<std::uint32_t> bits;
    };
    // A mark is rounded down by the whole address, not by the offset in the page. In the last row
    // 0x80002007 leaves 2 when divided by 3, so the mark is at 7 - 2 = 5; the offset 7 alone would
    // leave 1 and give 6.
    const std::vector<Row> table = {
        {"a symbol at page + 6 with alignment 4", {}, {6}, 4, {4}},
        {"a line at page + 2 with alignment 4", {{2, 8}}, {}, 4, {0}},
        {"alignment 0 marks nothing", {{2, 8}, {8, 12}}, {6, 40}, 0, {}},
        {"alignment 1 marks where they are", {{2, 8}, {8, 12}}, {5, 12}, 1, {2, 5, 8, 12}},
        {"nothing in the page", {}, {}, 2, {}},
        {"a line that began before the page ends the line walk", {{-4, 8}, {8, 16}}, {9}, 2, {8}},
        {"the last byte of the page", {{8191, 8193}}, {8190}, 2, {8190}},
        {"an alignment of 3 uses the modulo for lines", {{7, 9}}, {}, 3, {5}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        line_table_context context;
        // A negative offset wraps in the unsigned sum as intended: -4 gives 0x80001FFC.
        for (const auto& [start, end] : r.lines)
            context.lines[kPage + static_cast<std::uint64_t>(start)] =
                kPage + static_cast<std::uint64_t>(end);
        for (std::uint64_t s : r.symbols)
            context.symbols.insert(kPage + s);
        CProgFileSyncAddresses sync(context);
        // Zeroed here, so every bit found afterwards was set by FillPage.
        SyncAddressImpl::Bitmap bitmap{};
        EXPECT_TRUE(sync.FillPage(bitmap, TargetAddress(kPage, 1), r.alignment));
        EXPECT_EQ(SetBits(bitmap), r.bits);
        // The bound is one query for each of the page's 8192 bytes and one more.
        EXPECT_LE(context.rangeQueries, 8193) << "the line walk is bounded by the page";
        if (r.alignment == 0) {
            EXPECT_EQ(context.rangeQueries + context.symbolQueries, 0)
                << "with nothing to mark the program file is not asked";
        }
    }
}

// The top page of a 32-bit address space ends where its addresses wrap to 0; its lines are
// marked like those of any other page.
TEST(CProgFileSyncAddresses, TheTopPageOfTheAddressSpaceHasItsLineStarts) {
    // This is 0xFFFFE000; the page's end, 0x100000000, no longer fits in 32 bits, so a walk that
    // compares against a wrapped end would stop at once.
    constexpr std::uint64_t top = 0x100000000u - SyncAddressImpl::kPageSize;
    line_table_context context;
    context.lines[top + 0x10] = top + 0x20;
    context.lines[top + 0x20] = top + 0x1FF8;
    CProgFileSyncAddresses sync(context);
    SyncAddressImpl::Bitmap bitmap{};
    EXPECT_TRUE(sync.FillPage(bitmap, TargetAddress(top, 1), 4));
    EXPECT_EQ(SetBits(bitmap), (std::vector<std::uint32_t>{0x10, 0x20}));
}

TEST(CProgFileSyncAddresses, TheServiceFindsTheMarkedAddresses) {
    line_table_context context;
    context.lines[kPage + 0x10] = kPage + 0x20;
    context.symbols.insert(kPage + 0x31);
    CProgFileSyncAddresses sync(context);
    // From the start of the page: the line start 0x10 bytes on, then the symbol moved to 0x30.
    EXPECT_EQ(sync.FindNextSync(TargetAddress(kPage, 1), 0x40, 2), 0x10u);
    // The answer is a distance from the address asked about, and a mark on that address itself
    // does not count: from 0x10 the next mark is 0x30, hence 0x20.
    EXPECT_EQ(sync.FindNextSync(TargetAddress(kPage + 0x10, 1), 0x40, 2), 0x20u);
    EXPECT_TRUE(sync.IsCached(TargetAddress(kPage, 1)));
    // Taken after the page was filled, so any further line query shows up as a difference.
    const int queries = context.rangeQueries;
    EXPECT_EQ(sync.FindNextSync(TargetAddress(kPage + 0x20, 1), 0x40, 2), 0x10u);
    EXPECT_EQ(context.rangeQueries, queries) << "a cached page is not filled again";
    // Through the context's own reset, as after a map rebuild.
    sync.Clear();
    EXPECT_FALSE(sync.IsCached(TargetAddress(kPage, 1)));
}

} // namespace
