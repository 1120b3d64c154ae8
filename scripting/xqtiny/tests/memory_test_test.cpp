#include "scripting/xqtiny/memory_test.h"

#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using xqtiny_test::ErrorOf;

const std::array<std::uint32_t, 4> big_endian_configs = {0x80008482, 0x80000000, 0x80000000, 0};

TargetAddress At(std::uint64_t value, std::uint32_t kind = TargetAddress::kind_32) {
    return TargetAddress(value, kind);
}

TEST(MemoryTestTest, PatternsFollowTheirRules) {
    const std::vector<std::uint8_t> sequential = Scripting::SequentialPattern<std::uint8_t>(300);
    for (std::size_t i = 0; i < sequential.size(); ++i) {
        ASSERT_EQ(sequential[i], i % 256) << "element " << i;
    }
    EXPECT_EQ(Scripting::SequentialPattern<std::uint64_t>(3),
              (std::vector<std::uint64_t>{0, 1, 2}));

    // The state is the same whatever the width; each width keeps its low bits.
    EXPECT_EQ(Scripting::RandomPattern<std::uint8_t>(3),
              (std::vector<std::uint8_t>{0x51, 0x0D, 0xB5}));
    EXPECT_EQ(Scripting::RandomPattern<std::uint32_t>(3),
              (std::vector<std::uint32_t>{0xFFFFFF51u, 0xFFFFFE0Du, 0xFFFFFCB5u}));
    EXPECT_EQ(Scripting::RandomPattern<std::uint64_t>(1),
              (std::vector<std::uint64_t>{0xFFFFFF51u}));
    // A state whose top bit is clear only doubles.
    std::uint32_t state = 0xFFFFFFFFu;
    const std::vector<std::uint32_t> long_run = Scripting::RandomPattern<std::uint32_t>(1000);
    for (std::size_t i = 0; i < long_run.size(); ++i) {
        state = (state & 0x80000000u) != 0 ? ((state ^ 0x57u) << 1) + 1 : state << 1;
        ASSERT_EQ(long_run[i], state) << "element " << i;
    }
}

TEST(MemoryTestTest, TheFirstDifferenceNamesItsAddressAndBothValues) {
    EXPECT_EQ(Scripting::FirstMismatch<std::uint32_t>(At(0x1000), {0, 1, 7, 9}, {0, 1, 2, 3}),
              "Error at Address 0x00001008. Read 0x00000007, expected 0x00000002");
    EXPECT_EQ(Scripting::FirstMismatch<std::uint64_t>(At(0x80, TargetAddress::kind_64),
                                                      {0x123456789ull}, {0}),
              "Error at Address 0x0000000000000080. Read 0x123456789, expected 0x00000000");
    EXPECT_EQ(Scripting::FirstMismatch<std::uint8_t>(At(0xFFFFFFFE), {1, 0xFF}, {1, 2}),
              "Error at Address 0xffffffff. Read 0x000000ff, expected 0x00000002");
    EXPECT_FALSE(Scripting::FirstMismatch<std::uint16_t>(At(0), {1, 2}, {1, 2}).has_value());
}

struct ModelCore {
    ModelCore()
        : t("Simulator sim",
            xqtiny_test::BoardOf({{xqtiny_test::MipsCore(0x19300, 0, big_endian_configs)}})) {}

    std::vector<std::uint8_t> Bytes(std::uint64_t address, std::size_t n) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < n; ++i) {
            const auto found = t.probe().memory.find(address + i);
            out.push_back(found == t.probe().memory.end() ? 0 : found->second);
        }
        return out;
    }

    xqtiny_test::TinyOnModel t;
    const Scripting::TargetSelection core{0, 0, 0, 0};
};

TEST(MemoryTestTest, ThePatternStaysInMemoryInTheTargetsByteOrder) {
    ModelCore m;
    Scripting::TestMemoryPattern<std::uint16_t>(m.t.tiny, m.core, At(0x2000), 6, false, 0,
                                                std::nullopt);
    EXPECT_EQ(m.Bytes(0x2000, 8), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 2, 0, 0}));
    // A length that ends inside an element covers the whole element.
    Scripting::TestMemoryPattern<std::uint32_t>(m.t.tiny, m.core, At(0x3000), 5, true, 0,
                                                std::nullopt);
    EXPECT_EQ(m.Bytes(0x3000, 9),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x51, 0xFF, 0xFF, 0xFE, 0x0D, 0}));
}

TEST(MemoryTestTest, RefusalsAndFailuresComeBeforeOrInsteadOfTheReadBack) {
    ModelCore m;
    EXPECT_EQ(ErrorOf([&] {
                  Scripting::TestMemoryPattern<std::uint8_t>(m.t.tiny, m.core, At(0x2000),
                                                             0x1000001, false, 0, std::nullopt);
              }),
              "Invalid Length, Max = 16MB in parameter 'Length'");
    EXPECT_TRUE(m.t.tiny.device == nullptr || m.t.probe().memory.empty());

    // Make sure the device exists, then let every transfer fall short: the write fails and
    // nothing is read back.
    Scripting::TestMemoryPattern<std::uint8_t>(m.t.tiny, m.core, At(0x2000), 4, false, 0,
                                               std::nullopt);
    m.t.probe().memory_short_by = 1;
    const int reads = m.t.probe().memory_reads;
    EXPECT_ANY_THROW({
        Scripting::TestMemoryPattern<std::uint32_t>(m.t.tiny, m.core, At(0x2000), 8, false, 0,
                                                    std::nullopt);
    });
    EXPECT_EQ(m.t.probe().memory_reads, reads);
}

} // namespace
