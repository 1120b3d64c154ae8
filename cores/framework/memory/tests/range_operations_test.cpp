#include "cores/framework/memory/range_operations.h"

#include "cores/framework/tests/support/memory_values.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::raw_range;
constexpr std::uint32_t k32 = TargetAddress::kind_32;
constexpr std::uint32_t k64 = TargetAddress::kind_64;
constexpr std::uint64_t top64 = ~std::uint64_t{0};

TargetAddress a32(std::uint64_t value) {
    return TargetAddress(value, k32);
}

TargetAddress a64(std::uint64_t value) {
    return TargetAddress(value, k64);
}

struct shape_case {
    const char* name;
    zel::address_range range;
    bool empty;
    bool open;
    std::uint64_t size;
};

TEST(RangeOperationsTest, EmptinessOpenEndAndSize) {
    const std::vector<shape_case> cases = {
        {"empty", raw_range(0x100, 0x100, k32), true, false, 0},
        {"empty at 0", raw_range(0, 0, k32), true, false, 0},
        {"whole 32-bit space", raw_range(0, 0, k32, 1), false, true, 0x100000000},
        {"closed", raw_range(0x10, 0x20, k32), false, false, 0x10},
        {"to the 32-bit top", raw_range(0xfffff000, 0, k32), false, true, 0x1000},
        {"last 32-bit byte", raw_range(0xffffffff, 0, k32), false, true, 1},
        {"32-bit upper halves ignored", raw_range(0x500001000, 0x700000000, k32), false, true,
         0xfffff000},
        {"to the 64-bit top", raw_range(0xfffffffffffff000, 0, k64), false, true, 0x1000},
        {"last 64-bit byte", raw_range(top64, 0, k64), false, true, 1},
        {"64-bit closed", raw_range(0x100000000, 0x100000010, k64), false, false, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel::is_empty(c.range), c.empty);
        EXPECT_EQ(zel::is_open_ended(c.range), c.open);
        EXPECT_EQ(zel::size(c.range), c.size);
    }
}

TEST(RangeOperationsTest, SizesThatCannotBeGivenAreRefused) {
    // The whole 64-bit space has 2^64 bytes.
    EXPECT_THROW(zel::size(raw_range(0, 0, k64, 1)), zel::invalid_range_error);
    // A range put together with its end below its start.
    EXPECT_EQ(test_support::message_of<zel::invalid_range_error>(
                  [] { zel::size(raw_range(0x200, 0x100, k32)); }),
              "Address range invalid : [0x00000200, 0x00000100)");
}

struct contains_case {
    const char* name;
    zel::address_range range;
    std::uint64_t address;
    bool inside;
};

TEST(RangeOperationsTest, ContainsAnAddress) {
    const std::vector<contains_case> cases = {
        {"empty holds nothing", raw_range(0x100, 0x100, k32), 0x100, false},
        {"whole space holds 0", raw_range(0, 0, k32, 1), 0, true},
        {"whole space holds the top", raw_range(0, 0, k32, 1), 0xffffffff, true},
        {"whole 64-bit space holds its top", raw_range(0, 0, k64, 1), top64, true},
        {"start", raw_range(0x1000, 0x2000, k32), 0x1000, true},
        {"below start", raw_range(0x1000, 0x2000, k32), 0xfff, false},
        {"last", raw_range(0x1000, 0x2000, k32), 0x1fff, true},
        {"end", raw_range(0x1000, 0x2000, k32), 0x2000, false},
        {"open-ended holds the 32-bit top", raw_range(0xfffff000, 0, k32), 0xffffffff, true},
        {"open-ended start", raw_range(0xfffff000, 0, k32), 0xfffff000, true},
        {"below open-ended", raw_range(0xfffff000, 0, k32), 0xffffefff, false},
        {"open-ended holds the 64-bit top", raw_range(0xfffffffffffff000, 0, k64), top64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel::contains(c.range, c.address), c.inside);
        EXPECT_EQ(zel::contains(c.range, TargetAddress(c.address, c.range.kind)), c.inside);
    }
}

struct contains_range_case {
    const char* name;
    zel::address_range outer;
    zel::address_range inner;
    bool inside;
    bool start_inside;
};

TEST(RangeOperationsTest, ContainsARange) {
    const std::vector<contains_range_case> cases = {
        {"same", raw_range(0x1000, 0x2000, k32), raw_range(0x1000, 0x2000, k32), true, true},
        {"inside", raw_range(0x1000, 0x2000, k32), raw_range(0x1100, 0x1200, k32), true, true},
        {"one past the end", raw_range(0x1000, 0x2000, k32), raw_range(0x1100, 0x2001, k32), false,
         true},
        {"starts below", raw_range(0x1000, 0x2000, k32), raw_range(0xfff, 0x1100, k32), false,
         false},
        {"to the top inside open-ended", raw_range(0xfffff000, 0, k32),
         raw_range(0xfffffff0, 0, k32), true, true},
        {"to the top past a closed end", raw_range(0xfffff000, 0xfffffff0, k32),
         raw_range(0xfffff800, 0, k32), false, true},
        {"to the 64-bit top", raw_range(0xfffffffffffff000, 0, k64),
         raw_range(0xfffffffffffffff0, 0, k64), true, true},
        {"whole space holds all", raw_range(0, 0, k32, 1), raw_range(0xfffffff0, 0, k32), true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel::contains(c.outer, c.inner), c.inside);
        EXPECT_EQ(zel::contains_start_of(c.outer, c.inner), c.start_inside);
    }
}

TEST(RangeOperationsTest, AnOpenEndedRangeIsValidAndPrintsItsLastAddress) {
    const zel::address_range r(a32(0xfffff000), a32(0));
    EXPECT_TRUE(zel::is_open_ended(r));
    EXPECT_TRUE(zel::contains(r, std::uint64_t{0xffffffff}));
    EXPECT_EQ(r.text(), "[0xfffff000, 0xffffffff]");
    EXPECT_EQ(test_support::message_of<zel::invalid_range_error>(
                  [] { zel::make_range(0x200, 0x100, k32); }),
              "Address range invalid : [0x00000200, 0x00000100)");
}

struct clip_case {
    const char* name;
    TargetAddress start;
    std::uint64_t length;
    zel::address_range expected;
};

TEST(RangeOperationsTest, ARunPastTheTopIsCutThere) {
    const std::vector<clip_case> cases = {
        {"past the top", a32(0xfffffff0), 0x20, raw_range(0xfffffff0, 0, k32)},
        {"exactly to the top", a32(0xfffffff0), 0x10, raw_range(0xfffffff0, 0, k32)},
        {"one short of the top", a32(0xfffffff0), 0x0f, raw_range(0xfffffff0, 0xffffffff, k32)},
        {"far past the top", a32(0xfffffff0), 0x1000000000, raw_range(0xfffffff0, 0, k32)},
        {"plain", a32(0x1000), 0x10, raw_range(0x1000, 0x1010, k32)},
        {"nothing", a32(0x1000), 0, raw_range(0x1000, 0x1000, k32)},
        {"whole 32-bit space from 0", a32(0), 0x100000000, raw_range(0, 0, k32, 1)},
        {"64-bit past the top", a64(0xfffffffffffffff0), 0x20,
         raw_range(0xfffffffffffffff0, 0, k64)},
        {"64-bit to the top", a64(0xfffffffffffffff0), 0x10, raw_range(0xfffffffffffffff0, 0, k64)},
        {"64-bit above 4 GiB", a64(0xfffffff0), 0x20, raw_range(0xfffffff0, 0x100000010, k64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zel::address_range r = zel::clipped_range(c.start, c.length);
        EXPECT_EQ(r, c.expected) << r.text();
        EXPECT_EQ(r.kind, c.start.kind);
    }
    // The cut run to the top has the right size, not the wrapped difference of its fields.
    EXPECT_EQ(zel::size(zel::clipped_range(a32(0xfffffff0), 0x20)), 0x10u);
    EXPECT_EQ(zel::size(zel::clipped_range(a32(0), 0x200000000)), 0x100000000u);
}

struct align_case {
    const char* name;
    zel::address_range range;
    std::uint32_t alignment;
    bool aligned;
    zel::address_range outward;
};

TEST(RangeOperationsTest, AlignmentAndWideningToIt) {
    const std::vector<align_case> cases = {
        {"widened both ways", raw_range(0x1002, 0x1005, k32), 4, false,
         raw_range(0x1000, 0x1008, k32)},
        {"already aligned", raw_range(0x1000, 0x1008, k32), 4, true,
         raw_range(0x1000, 0x1008, k32)},
        {"start only", raw_range(0x1001, 0x1008, k32), 4, false, raw_range(0x1000, 0x1008, k32)},
        {"open-ended end counts as aligned", raw_range(0xfffffff0, 0, k32), 8, true,
         raw_range(0xfffffff0, 0, k32)},
        {"last partial unit becomes open-ended", raw_range(0xfffffffd, 0xfffffffe, k32), 4, false,
         raw_range(0xfffffffc, 0, k32)},
        {"64-bit last partial unit", raw_range(0xfffffffffffffffd, 0xfffffffffffffffe, k64), 4,
         false, raw_range(0xfffffffffffffffc, 0, k64)},
        {"64-bit above 4 GiB", raw_range(0x1fffffffe, 0x200000001, k64), 4, false,
         raw_range(0x1fffffffc, 0x200000004, k64)},
        {"grows to the whole space", raw_range(1, 0xffffffff, k32), 4, false,
         raw_range(0, 0, k32, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel::aligned(c.range, c.alignment), c.aligned);
        const zel::address_range wide = zel::aligned_outward(c.range, c.alignment);
        EXPECT_EQ(wide, c.outward) << wide.text();
        EXPECT_EQ(wide.kind, c.range.kind);
    }
    EXPECT_THROW(zel::aligned(raw_range(0, 4, k32), 0), std::invalid_argument);
    EXPECT_THROW(zel::aligned_outward(raw_range(0, 4, k32), 0), std::invalid_argument);
}

TEST(RangeOperationsTest, SplitMakesTwoCheckedRanges) {
    const auto halves = zel::split(raw_range(0x1000, 0x2000, k32), a32(0x1800));
    EXPECT_EQ(halves.first, raw_range(0x1000, 0x1800, k32));
    EXPECT_EQ(halves.second, raw_range(0x1800, 0x2000, k32));

    const auto top = zel::split(raw_range(0xfffff000, 0, k32), a32(0xfffff800));
    EXPECT_EQ(top.first, raw_range(0xfffff000, 0xfffff800, k32));
    EXPECT_EQ(top.second, raw_range(0xfffff800, 0, k32));
    EXPECT_TRUE(zel::is_open_ended(top.second));

    EXPECT_EQ(test_support::message_of<zel::invalid_range_error>(
                  [] { zel::split(raw_range(0x1000, 0x2000, k32), a32(0x800)); }),
              "Address range invalid : [0x00001000, 0x00000800)");
    EXPECT_EQ(test_support::message_of<zel::invalid_range_error>(
                  [] { zel::split(raw_range(0x1000, 0x2000, k32), a32(0x2800)); }),
              "Address range invalid : [0x00002800, 0x00002000)");
}

TEST(RangeOperationsTest, AddressesOfARangeAndOffsetsFromItsStart) {
    const zel::address_range r = raw_range(0x700001000, 0x700000000, k32);
    EXPECT_EQ(zel::start_address(r).value, 0x1000u);
    EXPECT_EQ(zel::end_address(r).value, 0u);
    EXPECT_EQ(zel::start_address(r).kind, k32);

    // 32-bit offsets wrap at 2^32.
    const integer_variant wrapped = zel::difference(a32(0x10), raw_range(0xfffffff0, 0, k32));
    EXPECT_TRUE(wrapped.is_uint32());
    EXPECT_EQ(wrapped.to_uint64(), 0x20u);
    const integer_variant wide = zel::difference(a64(0x100000010), raw_range(0xfffffff0, 0, k64));
    EXPECT_TRUE(wide.is_uint64());
    EXPECT_EQ(wide.to_uint64(), 0x20u);

    TargetAddress a = a32(0xfffffffc);
    a += 8;
    EXPECT_EQ(a.value, 4u);
}

TEST(RangeOperationsTest, FullRangeIsA32BitRangeFromStartToEnd) {
    EXPECT_EQ(memory::full_range(0x1000, 0x2000), raw_range(0x1000, 0x2000, k32));
    EXPECT_EQ(memory::full_range(0x1000, 0x2000).kind, k32);
    EXPECT_TRUE(zel::is_open_ended(memory::full_range(0xffff0000, 0)));
    EXPECT_THROW(memory::full_range(0x2000, 0x1000), zel::invalid_range_error);
}

} // namespace
