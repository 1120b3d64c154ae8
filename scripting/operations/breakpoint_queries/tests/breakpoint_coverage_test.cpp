#include "scripting/operations/breakpoint_queries/breakpoint_coverage.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::CoverageBitmap;
using Scripting::CoverageByteCount;
using Scripting::CoverageEntries;

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_64);
}

TEST(BreakpointCoverageTest, ByteCountsThatDoNotFitThirtyTwoBitsAreRefused) {
    EXPECT_EQ(CoverageByteCount(At(0x100), At(0x103), "end"), 3u);
    EXPECT_EQ(CoverageByteCount(At(0), At(0xFFFFFFFF), "end"), 0xFFFFFFFFu);
    const struct {
        std::uint64_t first;
        std::uint64_t last;
    } refused[] = {
        {0, 0x100000000},
        {0x10000000000, 0x10100000000},
        {0, ~std::uint64_t{0}},
    };
    for (const auto& c : refused) {
        try {
            CoverageByteCount(At(c.first), At(c.last), "end");
            ADD_FAILURE() << std::hex << c.first << ".." << c.last << " was measured";
        } catch (const Scripting::InvalidArgError& error) {
            EXPECT_EQ(error.argument_name(), "end");
        }
    }
}

TEST(BreakpointCoverageTest, MarksBecomeOneEntryPerUnit) {
    const auto one = [](std::uint64_t) { return std::string("1"); };
    // One byte unit: 0x100 to 0x103 with the byte at 0x102 marked.
    std::vector<std::uint8_t> bitmap = CoverageBitmap(3, 1);
    bitmap[0] = 0x20;
    EXPECT_EQ(CoverageEntries(bitmap, 3, 1, one), (std::vector<std::string>{"", "", "1", ""}));

    // Four-byte units: only the first byte of each unit counts; the entry past the last full
    // unit stands for the end address.
    bitmap = CoverageBitmap(8, 4);
    bitmap[0] = 0x48; // bits 1 and 4
    bitmap[1] = 0x80; // bit 8
    EXPECT_EQ(CoverageEntries(bitmap, 8, 4, one), (std::vector<std::string>{"", "1", "1"}));

    // The mark receives the unit's number.
    bitmap = CoverageBitmap(15, 1);
    bitmap[1] = 0x01; // bit 15, the end address
    EXPECT_EQ(
        CoverageEntries(bitmap, 15, 1, [](std::uint64_t j) { return std::to_string(j); }).back(),
        "15");
}

} // namespace
