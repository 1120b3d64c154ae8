#include "cores/framework/memory/read_mod_write.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/framework/tests/support/memory_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::memory_core;

constexpr std::uint32_t k32 = TargetAddress::kind_32;
constexpr std::uint32_t k64 = TargetAddress::kind_64;

// The n bytes of value, least significant first.
std::vector<std::uint8_t> le(std::uint64_t value, std::size_t n) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < n; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
    return bytes;
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& unit, std::size_t times) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < times; ++k) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

memory::rmw_options options(std::uint8_t operation, bool return_old = false, bool read_back = false,
                            bool restore = false) {
    memory::rmw_options o;
    o.operation = operation;
    o.return_old = return_old;
    o.read_back = read_back;
    o.restore = restore;
    return o;
}

std::vector<std::string> traffic(const memory_core& core) {
    return core.traffic();
}

struct ReadModWriteTest : ::testing::Test {
    memory_core core;
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(memory::rmw_output_size, 0xcc);

    std::uint32_t run(std::uint32_t repeat, const memory::rmw_options& o, std::uint32_t size,
                      std::uint64_t address, std::uint64_t value, std::uint64_t mask,
                      std::uint32_t kind = k32) {
        return memory::read_mod_write(core, 2, repeat, 6, o, size, TargetAddress(address, kind),
                                      value, mask, output.data());
    }
    std::vector<std::uint8_t> out(std::size_t n) const {
        return std::vector<std::uint8_t>(output.begin(), output.begin() + n);
    }
};

TEST_F(ReadModWriteTest, SettingEveryBitWritesCopiesOfTheValueWithoutReading) {
    for (std::uint32_t size : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(size);
        core = memory_core();
        EXPECT_EQ(run(2, options(0), size, 0x1000, 0x1122334455667788, ~std::uint64_t{0}), 0u);
        ASSERT_EQ(traffic(core).size(), 1u);
        const auto call = core.calls()[0];
        EXPECT_EQ(call.kind, "write");
        EXPECT_EQ(call.requests[0].thread, 2u);
        EXPECT_EQ(call.requests[0].type, 6u);
        EXPECT_EQ(call.requests[0].width, 4u);
        EXPECT_EQ(call.requests[0].descriptor, nullptr);
        EXPECT_EQ(core.bytes(0x1000, 3 * size), repeated(le(0x1122334455667788, size), 3));
        EXPECT_EQ(output[0], 0xcc);
    }
}

struct modify_case {
    const char* name;
    std::uint8_t operation;
    std::uint32_t size;
    std::uint64_t old_value;
    std::uint64_t value;
    std::uint64_t mask;
    std::uint64_t new_value;
};

TEST_F(ReadModWriteTest, EachOperationChangesOnlyTheMaskedBits) {
    const std::vector<modify_case> cases = {
        {"set bits 8 to 15", 0, 4, 0xaabbccdd, 0x12345678, 0xff00, 0xaabb56dd},
        {"add without carry out", 1, 1, 0xff, 1, 0xff, 0x00},
        {"add 16-bit", 1, 2, 0x00ff, 0x0101, 0xffff, 0x0200},
        {"add under a mask", 1, 4, 0x000000ff, 0x1, 0x0000000f, 0x000000f0},
        {"xor", 2, 8, 0xf0f0f0f0f0f0f0f0, 0xffff0000ffff0000, ~std::uint64_t{0},
         0x0f0ff0f00f0ff0f0},
        {"value and mask cut to the element", 0, 1, 0x11, 0x1234, 0xff0f, 0x14},
        {"nothing masked", 2, 4, 0xdeadbeef, 0xffffffff, 0, 0xdeadbeef},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core = memory_core();
        // Neighbours on both sides must stay as they are.
        core.place(0x2000 - 1, {0x99});
        core.place(0x2000, repeated(le(c.old_value, c.size), 2));
        core.place(0x2000 + 2 * c.size, {0x77});
        EXPECT_EQ(run(1, options(c.operation), c.size, 0x2000, c.value, c.mask), 0u);
        EXPECT_EQ(core.bytes(0x2000, 2 * c.size), repeated(le(c.new_value, c.size), 2));
        EXPECT_EQ(core.bytes(0x2000 - 1, 1), std::vector<std::uint8_t>{0x99});
        EXPECT_EQ(core.bytes(0x2000 + 2 * c.size, 1), std::vector<std::uint8_t>{0x77});
        const std::string range = zel::make_range32(0x2000, 2 * c.size).text();
        EXPECT_EQ(traffic(core), (std::vector<std::string>{"read " + range, "write " + range}));
    }
}

TEST_F(ReadModWriteTest, OldValuesComeFirstThenTheReadBackOnes) {
    core.place(0x3000, {1, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_EQ(run(1, options(1, true, true), 4, 0x3000, 0x10, 0xffffffff), 16u);
    EXPECT_EQ(out(17), (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0x11, 0, 0, 0, 0x12, 0, 0,
                                                  0, 0xcc}));
}

TEST_F(ReadModWriteTest, RestorePutsTheOldContentsBackAfterTheReadBack) {
    const std::vector<std::uint8_t> before = {0x10, 0x20, 0x30, 0x40};
    core.place(0x4000, before);
    EXPECT_EQ(run(1, options(2, false, true, true), 2, 0x4000, 0xffff, 0xffff), 4u);
    EXPECT_EQ(core.bytes(0x4000, 4), before);
    EXPECT_EQ(out(4), (std::vector<std::uint8_t>{0xef, 0xdf, 0xcf, 0xbf}));
    EXPECT_EQ(traffic(core), (std::vector<std::string>{"read [0x00004000, 0x00004004)",
                                                       "write [0x00004000, 0x00004004)",
                                                       "read [0x00004000, 0x00004004)",
                                                       "write [0x00004000, 0x00004004)"}));
    EXPECT_EQ(core.calls()[1].data[0], (std::vector<std::uint8_t>{0xef, 0xdf, 0xcf, 0xbf}));
}

TEST_F(ReadModWriteTest, AnOutputThatDoesNotFitFailsAfterTheFirstReadAndWritesNothing) {
    // 6145 eight-byte elements are 49160 bytes: eight more than the output holds.
    EXPECT_EQ(test_support::message_of<std::range_error>(
                  [&] { run(6144, options(0, true), 8, 0x10000, 1, ~std::uint64_t{0}); }),
              "void_output_iterator out of range!");
    EXPECT_EQ(traffic(core), std::vector<std::string>{"read [0x00010000, 0x0001c008)"});

    core = memory_core();
    EXPECT_EQ(run(6143, options(0, true), 8, 0x10000, 1, ~std::uint64_t{0}), 0xc000u);
    EXPECT_EQ(core.calls().back().kind, "write");
}

TEST_F(ReadModWriteTest, BadElementSizesAndOperationsAreRefusedBeforeAnyAccess) {
    const struct {
        std::uint32_t size;
        std::uint8_t operation;
        const char* text;
    } cases[] = {
        {3, 7, "read_mod_write: element_size not supported"},
        {0, 0, "read_mod_write: element_size not supported"},
        {16, 1, "read_mod_write: element_size not supported"},
        {4, 3, "Unsupported operation"},
        {1, 255, "Unsupported operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            run(0, options(c.operation), c.size, 0x1000, 0, 0);
            ADD_FAILURE() << "no error";
        } catch (const exceptions::command_error& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.code(), 3);
        }
    }
    EXPECT_TRUE(core.calls().empty());
}

TEST_F(ReadModWriteTest, ARunPastTheTopOfTheSpaceIsCutThere) {
    const struct {
        const char* name;
        std::uint32_t kind;
        std::uint64_t address;
        const char* range;
    } cases[] = {
        {"32-bit", k32, 0xfffffff8, "[0xfffffff8, 0xffffffff]"},
        {"64-bit", k64, 0xfffffffffffffff8, "[0xfffffffffffffff8, 0xffffffffffffffff]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core = memory_core();
        core.place(c.address, {1, 0, 0, 0, 2, 0, 0, 0});
        // Four elements asked for, two of them exist.
        EXPECT_EQ(run(3, options(1, true), 4, c.address, 1, 0xffffffff, c.kind), 16u);
        const std::string range = c.range;
        EXPECT_EQ(traffic(core), (std::vector<std::string>{"read " + range, "write " + range}));
        EXPECT_EQ(core.bytes(c.address, 8), (std::vector<std::uint8_t>{2, 0, 0, 0, 3, 0, 0, 0}));
        EXPECT_EQ(out(16),
                  (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
}

// Flat memory of a few tens of MiB from address 0 that records the size of every request, for
// runs too long for the sparse core.
class flat_memory : public memory::basic_accessor {
public:
    explicit flat_memory(std::size_t size) : bytes(size, 0) {}
    void read(memory::request& r) override {
        sizes.push_back(zel::size(r.range));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(r.range.start), sizes.back(),
                    r.buffer);
    }
    void write(const memory::request& r) override {
        sizes.push_back(zel::size(r.range));
        std::copy_n(r.buffer, sizes.back(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(r.range.start));
    }
    void read_list(std::vector<memory::request>& list) override {
        for (memory::request& r : list) {
            read(r);
        }
    }
    void write_list(const std::vector<memory::request>& list) override {
        for (const memory::request& r : list) {
            write(r);
        }
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> sizes;
};

// The host's count can ask for 2^32 elements: a run longer than the server holds at once goes a
// stretch at a time, with the same effect as one request each way.
TEST(ReadModWriteLongRuns, ALongRunGoesAStretchAtATimeWithTheSameEffect) {
    constexpr std::uint64_t stretch = std::uint64_t{16} << 20;
    // 40 MiB of 8-byte elements from 1 MiB: two whole stretches and a part one.
    constexpr std::uint64_t base = 1 << 20;
    constexpr std::uint32_t repeat = (40u << 20) / 8 - 1;
    flat_memory memory(base + (std::uint64_t{repeat} + 1) * 8 + 16);
    for (std::size_t k = 0; k < memory.bytes.size(); ++k) {
        memory.bytes[k] = static_cast<std::uint8_t>(k * 7);
    }
    const std::vector<std::uint8_t> before = memory.bytes;
    std::vector<std::uint8_t> output(memory::rmw_output_size, 0);
    // Exclusive-or of the low byte of each element: a first read, a write, a restore.
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restored" : "kept");
        memory.bytes = before;
        memory.sizes.clear();
        memory::rmw_options o;
        o.operation = 2;
        o.restore = restore;
        EXPECT_EQ(memory::read_mod_write(memory, 0, repeat, 0, o, 8,
                                         TargetAddress(base, TargetAddress::kind_32), 0x5A, 0xFF,
                                         output.data()),
                  0u);
        const std::vector<std::uint64_t> stretches{stretch, stretch, (8u << 20)};
        std::vector<std::uint64_t> expected;
        for (const std::uint64_t size : stretches) {
            expected.insert(expected.end(), restore ? 3 : 2, size);
        }
        EXPECT_EQ(memory.sizes, expected);
        std::vector<std::uint8_t> changed = before;
        if (!restore) {
            for (std::uint64_t at = base; at < base + (std::uint64_t{repeat} + 1) * 8; at += 8) {
                // The host's byte order: the element's low byte first on this machine.
                changed[at] ^= 0x5A;
            }
        }
        EXPECT_TRUE(memory.bytes == changed);
    }
}

TEST_F(ReadModWriteTest, AccessorFailuresReachTheCaller) {
    core.place(0x5000, {1, 2, 3, 4});
    core.fail_at(0x5000);
    EXPECT_THROW(run(0, options(1), 4, 0x5000, 1, 0xffffffff), std::runtime_error);
    EXPECT_EQ(core.calls().size(), 1u);
}

TEST(VoidOutputIteratorTest, WritesStayInsideTheArea) {
    std::vector<std::uint8_t> area(6, 0);
    memory::void_output_iterator out(area.data(), area.data() + 4);
    const std::uint8_t bytes[] = {1, 2, 3};
    out.write(bytes, 3);
    EXPECT_THROW(out.write(bytes, 2), std::range_error);
    out.write(bytes, 1);
    EXPECT_EQ(out.written(), 4u);
    EXPECT_THROW(out.write(bytes, 1), std::range_error);
    EXPECT_EQ(area, (std::vector<std::uint8_t>{1, 2, 3, 1, 0, 0}));
}

} // namespace
