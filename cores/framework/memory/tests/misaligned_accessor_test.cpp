#include "cores/framework/memory/misaligned_accessor.h"

#include "cores/framework/memory/map.h"
#include "cores/framework/tests/support/memory_core.h"
#include "cores/framework/tests/support/memory_values.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::counting_bytes;
using test_support::memory_core;
using test_support::raw_range;

constexpr std::uint32_t k32 = TargetAddress::kind_32;
constexpr std::uint32_t k64 = TargetAddress::kind_64;

// A core behind a map (which refuses misaligned requests) behind the adaptor.
struct fixture {
    std::shared_ptr<memory_core> core = std::make_shared<memory_core>();
    memory::map inner;
    memory::misaligned_accessor adaptor{&inner};

    explicit fixture(std::uint32_t read_alignment = 4, std::uint32_t write_alignment = 4) {
        for (std::uint8_t type : {0, 1}) {
            inner.set_alignment(type, read_alignment, write_alignment);
        }
        inner.add_descriptor(0, memory::descriptor(raw_range(0, 0, k32, 1), core, "all", true));
        inner.add_descriptor(1, memory::descriptor(raw_range(0, 0, k64, 1), core, "all64", true));
    }

    // The ranges the core was asked for, as "kind range".
    std::vector<std::string> traffic() const { return core->traffic(); }
};

TEST(MisalignedAccessorTest, AMisalignedReadReadsTheWidenedRange) {
    fixture f;
    f.core->place(0x1000, {0x10, 0x11, 0x12, 0x13});
    std::vector<std::uint8_t> buffer(2);
    memory::request r(3, raw_range(0x1001, 0x1003), buffer.data(), 0);
    f.adaptor.read(r);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0x11, 0x12}));
    EXPECT_EQ(f.traffic(), std::vector<std::string>{"read [0x00001000, 0x00001004)"});
    EXPECT_EQ(f.core->calls()[0].requests[0].thread, 3u);
}

TEST(MisalignedAccessorTest, AnAlignedRequestPassesStraightThrough) {
    fixture f;
    const auto data = counting_bytes(8, 1);
    f.adaptor.write(memory::request(0, raw_range(0x1000, 0x1008), data.data(), 0));
    EXPECT_EQ(f.traffic(), std::vector<std::string>{"write [0x00001000, 0x00001008)"});
    EXPECT_EQ(f.core->calls()[0].requests[0].buffer, data.data());
}

struct write_case {
    const char* name;
    std::uint32_t kind;
    std::uint64_t start;
    std::size_t length;
    std::vector<std::string> traffic;
};

TEST(MisalignedAccessorTest, AMisalignedWriteKeepsTheBytesAroundIt) {
    const std::vector<write_case> cases = {
        {"inside one word",
         k32,
         0x1001,
         2,
         {"read [0x00001000, 0x00001004)", "write [0x00001000, 0x00001004)"}},
        {"across three words",
         k32,
         0x1001,
         10,
         {"read [0x00001000, 0x00001004)", "read [0x00001008, 0x0000100c)",
          "write [0x00001000, 0x0000100c)"}},
        {"two words, both ends off",
         k32,
         0x1003,
         2,
         {"read [0x00001000, 0x00001008)", "write [0x00001000, 0x00001008)"}},
        {"start off only",
         k32,
         0x1002,
         6,
         {"read [0x00001000, 0x00001004)", "write [0x00001000, 0x00001008)"}},
        {"end off only",
         k32,
         0x1000,
         6,
         {"read [0x00001004, 0x00001008)", "write [0x00001000, 0x00001008)"}},
        {"last 32-bit word",
         k32,
         0xfffffffd,
         2,
         {"read [0xfffffffc, 0xffffffff]", "write [0xfffffffc, 0xffffffff]"}},
        {"head and tail at the 32-bit top",
         k32,
         0xfffffff5,
         10,
         {"read [0xfffffff4, 0xfffffff8)", "read [0xfffffffc, 0xffffffff]",
          "write [0xfffffff4, 0xffffffff]"}},
        {"start off, running to the 32-bit top",
         k32,
         0xfffffff6,
         10,
         {"read [0xfffffff4, 0xfffffff8)", "write [0xfffffff4, 0xffffffff]"}},
        {"head and tail at the 64-bit top",
         k64,
         0xfffffffffffffff5,
         10,
         {"read [0xfffffffffffffff4, 0xfffffffffffffff8)",
          "read [0xfffffffffffffffc, 0xffffffffffffffff]",
          "write [0xfffffffffffffff4, 0xffffffffffffffff]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        const std::uint64_t base = c.start & ~std::uint64_t{3};
        const auto before = counting_bytes(0x10, 0xa0);
        f.core->place(base, before);
        const auto data = counting_bytes(c.length, 0x50);
        const zel::address_range range = zel::address_range(
            TargetAddress(c.start, c.kind), TargetAddress(c.start + c.length, c.kind));
        f.adaptor.write(memory::request(0, range, data.data(), c.kind == k32 ? 0 : 1));
        EXPECT_EQ(f.traffic(), c.traffic);

        // Every byte of the widened range holds the old value or the new one.
        std::vector<std::uint8_t> expected = before;
        for (std::size_t k = 0; k < c.length; ++k) {
            expected[c.start - base + k] = data[k];
        }
        const std::size_t widened = (c.start - base + c.length + 3) & ~std::size_t{3};
        EXPECT_EQ(f.core->bytes(base, widened),
                  std::vector<std::uint8_t>(expected.begin(), expected.begin() + widened));
    }
}

TEST(MisalignedAccessorTest, AFailingReadWritesNothing) {
    fixture f;
    f.core->fail_at(0x100a);
    const auto data = counting_bytes(10, 1);
    EXPECT_THROW(f.adaptor.write(memory::request(0, raw_range(0x1001, 0x100b), data.data(), 0)),
                 std::runtime_error);
    for (const auto& c : f.core->calls()) {
        EXPECT_NE(c.kind, "write");
    }
}

TEST(MisalignedAccessorTest, ACoarserReadAlignmentNeverReachesOutsideTheWidenedRange) {
    // Writes by the word, reads by the double word: the tail read would start below the
    // widened range. It is kept inside, and the map below refuses it as misaligned.
    fixture f(8, 4);
    const auto data = counting_bytes(2, 1);
    EXPECT_THROW(f.adaptor.write(memory::request(0, raw_range(0x1004, 0x1006), data.data(), 0)),
                 exceptions::memory_misaligned_access);
    EXPECT_TRUE(f.core->calls().empty());

    // With a head and a tail inside the widened range, the write goes through.
    const auto more = counting_bytes(30, 0x20);
    f.adaptor.write(memory::request(0, raw_range(0x1001, 0x101f), more.data(), 0));
    EXPECT_EQ(f.traffic(), (std::vector<std::string>{"read [0x00001000, 0x00001008)",
                                                     "read [0x00001018, 0x00001020)",
                                                     "write [0x00001000, 0x00001020)"}));
    EXPECT_EQ(f.core->bytes(0x1001, 30), more);
}

TEST(MisalignedAccessorTest, IsMappedAsksAboutTheWidenedRange) {
    fixture f;
    memory::map sparse;
    auto core = std::make_shared<memory_core>();
    sparse.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x1008), core, "a", true));
    memory::misaligned_accessor adaptor(&sparse);
    EXPECT_TRUE(adaptor.is_mapped(0, raw_range(0x1001, 0x1007)));
    EXPECT_FALSE(sparse.is_mapped(0, raw_range(0x1001, 0x1007)));
    EXPECT_FALSE(adaptor.is_mapped(0, raw_range(0x1001, 0x1009)));
    // The other queries pass through.
    EXPECT_EQ(adaptor.read_alignment(0), 4u);
    EXPECT_EQ(adaptor.describe_map(), sparse.describe_map());
}

} // namespace
