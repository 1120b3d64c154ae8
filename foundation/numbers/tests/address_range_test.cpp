#include "foundation/numbers/address_range.h"

#include "foundation/tests/support/target_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

zel::address_range raw(std::uint64_t start, std::uint64_t end, std::uint32_t kind,
                       std::uint8_t flag = 0) {
    zel::address_range r;
    r.start = start;
    r.end = end;
    r.kind = kind;
    r.flag = flag;
    return r;
}

struct text_case {
    zel::address_range range;
    const char* text;
};

TEST(AddressRangeTest, TextShowsTheLastAddressOfARangeThatRunsToTheTop) {
    const std::vector<text_case> cases = {
        {raw(0x1000, 0, 1), "[0x00001000, 0xffffffff]"},
        {raw(0x1000, 0x2000, 1), "[0x00001000, 0x00002000)"},
        {raw(0, 0, 1), "[0x00000000, 0x00000000)"},
        {raw(0, 0, 1, 1), "[0x00000000, 0xffffffff]"},
        {raw(0x1000, 0, 2), "[0x0000000000001000, 0xffffffffffffffff]"},
        {raw(0x100000000, 0x200000000, 2), "[0x0000000100000000, 0x0000000200000000)"},
        // Under kind 1 the upper halves count as 0.
        {raw(0x700001000, 0x700002000, 1), "[0x00001000, 0x00002000)"},
        {raw(0x700001000, 0x700000000, 1), "[0x00001000, 0xffffffff]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.text(), c.text);
        std::ostringstream stream;
        stream << c.range;
        EXPECT_EQ(stream.str(), c.text);
    }
}

struct equality_case {
    const char* name;
    zel::address_range a;
    zel::address_range b;
    bool equal;
};

TEST(AddressRangeTest, EqualityComparesStartEndAndFlag) {
    const std::vector<equality_case> cases = {
        {"same", raw(0x10, 0x20, 1), raw(0x10, 0x20, 1), true},
        {"32-bit upper halves differ", raw(0x300000010, 0x20, 1), raw(0x10, 0x500000020, 1), true},
        {"kinds differ", raw(0x10, 0x20, 1), raw(0x10, 0x20, 2), true},
        {"flags differ", raw(0x10, 0x20, 1, 0), raw(0x10, 0x20, 1, 1), false},
        {"64-bit upper halves differ", raw(0x300000010, 0x400000000, 2), raw(0x10, 0x400000000, 2),
         false},
        {"ends differ", raw(0x10, 0x20, 1), raw(0x10, 0x21, 1), false},
        {"starts differ", raw(0x10, 0x20, 1), raw(0x11, 0x20, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

template <typename Build>
std::string failure_of(Build build) {
    try {
        build();
    } catch (const zel::invalid_range_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(AddressRangeTest, ConstructorsRefuseRangesThatEndBelowTheirStart) {
    const TargetAddress start(0x200, TargetAddress::kind_32, 0, 1);
    const zel::address_range r(start, TargetAddress(0x300, TargetAddress::kind_32));
    EXPECT_EQ(r, raw(0x200, 0x300, 1, 1));
    EXPECT_EQ(r.kind, 1u);

    const zel::address_range to_top(TargetAddress(0xFFFFF000, TargetAddress::kind_32),
                                    TargetAddress(0, TargetAddress::kind_32));
    EXPECT_EQ(to_top.text(), "[0xfffff000, 0xffffffff]");

    EXPECT_EQ(failure_of([] {
                  zel::address_range(TargetAddress(0x200, TargetAddress::kind_32),
                                     TargetAddress(0x100, TargetAddress::kind_32));
              }),
              "Address range invalid : [0x00000200, 0x00000100)");
}

struct length_case {
    std::uint32_t address;
    std::uint32_t length;
    const char* text; // or the failure
};

TEST(AddressRangeTest, RangesOfALengthEndAtTheTopAtMost) {
    const std::vector<length_case> cases = {
        {0x1000, 0x100, "[0x00001000, 0x00001100)"},
        {0x1000, 0, "[0x00001000, 0x00001000)"},
        {0xFFFFFFF0, 0x0F, "[0xfffffff0, 0xffffffff)"},
        {0xFFFFFFF0, 0x10, "[0xfffffff0, 0xffffffff]"},
        {0xFFFFFFF0, 0x11, "Address range invalid : [0xfffffff0, 0x00000001)"},
        {0xFFFFFFFE, 4, "Address range invalid : [0xfffffffe, 0x00000002)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string failure = failure_of([&] { zel::make_range32(c.address, c.length); });
        if (failure == "no error") {
            const zel::address_range r = zel::make_range32(c.address, c.length);
            EXPECT_EQ(r.text(), c.text);
            EXPECT_EQ(r.kind, 1u);
            EXPECT_EQ(r.flag, 0u);
        } else {
            EXPECT_EQ(failure, c.text);
        }
    }
    const TargetAddress high(0xFFFFFFFFFFFFFF00u, TargetAddress::kind_64, 0, 1);
    EXPECT_EQ(zel::address_range(high, 0x100), raw(0xFFFFFFFFFFFFFF00u, 0, 2, 1));
    EXPECT_EQ(failure_of([&] { zel::address_range(high, 0x101); }),
              "Address range invalid : [0xffffffffffffff00, 0x0000000000000001)");
}

TEST(AddressRangeTest, WritesOneWordAsOneRequest) {
    test_support::target_memory memory;
    zel::write_word32(memory, 3, TargetAddress(0x8000, TargetAddress::kind_32), 7, 0x11223344);
    ASSERT_EQ(memory.writes.size(), 1u);
    const memory::request& r = memory.writes[0];
    EXPECT_EQ(r.thread, 3u);
    EXPECT_EQ(r.range, zel::make_range32(0x8000, 4));
    EXPECT_EQ(r.type, 7u);
    EXPECT_EQ(r.width, 4u);
    std::uint32_t value = 0x11223344;
    EXPECT_EQ(memory.written[0], std::string(reinterpret_cast<const char*>(&value), 4));

    // A word that would run past the top of the address space is not written at all.
    EXPECT_THROW(
        zel::write_word32(memory, 0, TargetAddress(0xFFFFFFFE, TargetAddress::kind_32), 0, 1),
        zel::invalid_range_error);
    EXPECT_EQ(memory.writes.size(), 1u);
}

TEST(AddressRangeTest, WriteFailuresReachTheCaller) {
    struct refusing : test_support::target_memory {
        void write(const memory::request&) override { throw std::logic_error("refused"); }
    } memory;
    EXPECT_THROW(zel::write_word32(memory, 0, TargetAddress(0x10, TargetAddress::kind_32), 0, 1),
                 std::logic_error);
}

} // namespace
