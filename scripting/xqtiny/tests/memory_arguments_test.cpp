#include "scripting/xqtiny/memory_arguments.h"

#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using Scripting::Any;
using xqtiny_test::ErrorOf;

TEST(MemoryArgumentsTest, AddressesTakeTheAddressSizeOfTheCore) {
    const std::array<std::uint32_t, 4> configs = {0x80008482, 0x80000000, 0x80000000, 0};
    xqtiny_test::TinyOnModel t(
        "Simulator sim", xqtiny_test::BoardOf({{xqtiny_test::MipsCore(0x19300, 0, configs)}}));
    const TargetAddress address =
        Scripting::MemoryAddress(t.tiny, Scripting::TargetSelection{}, Any(0x1FFFF0000ull));
    EXPECT_EQ(address.value, 0xFFFF0000u);
    EXPECT_EQ(address.kind, TargetAddress::kind_32);
}

TEST(MemoryArgumentsTest, MemoryTypesAndAsids) {
    EXPECT_EQ(Scripting::MemoryTypeFromAny(Any()), 0);
    EXPECT_EQ(Scripting::MemoryTypeFromAny(Any(31)), 31);
    struct Case {
        Any asid;
        std::optional<std::int32_t> active;
        std::optional<std::int32_t> sent;
    };
    const Case cases[] = {
        {Any(), std::nullopt, std::nullopt}, {Any(), 7, 7},
        {Any(-1), 7, std::nullopt},          {Any(0), 7, 0},
        {Any(200), std::nullopt, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::AsidFromAny(c.asid, c.active), c.sent) << c.asid;
    }
}

TEST(MemoryArgumentsTest, OnlyTheFourWidthsAreElementSizes) {
    for (const std::int64_t size : {1ll, 2ll, 4ll, 8ll}) {
        EXPECT_EQ(Scripting::WithElementType(size, [](auto element) { return sizeof(element); }),
                  static_cast<std::size_t>(size));
    }
    for (const std::int64_t size : {0ll, 3ll, 16ll, -1ll, 4294967295ll}) {
        bool visited = false;
        EXPECT_EQ(ErrorOf([&] { Scripting::WithElementType(size, [&](auto) { visited = true; }); }),
                  "Invalid ElementSize '" + std::to_string(size) + "' in parameter 'ElementSize'");
        EXPECT_FALSE(visited) << size;
    }
}

TEST(MemoryArgumentsTest, ValuesAreCutToTheElementWidth) {
    EXPECT_EQ(Scripting::ElementFromAny<std::uint8_t>(Any(0x1FF)), 0xFF);
    EXPECT_EQ(Scripting::ElementFromAny<std::uint16_t>(Any(0x12345)), 0x2345);
    EXPECT_EQ(Scripting::ElementFromAny<std::uint32_t>(Any(0xFFFFFFFFu)), 0xFFFFFFFFu);
    EXPECT_EQ(Scripting::ElementFromAny<std::uint64_t>(Any(0x123456789ull)), 0x123456789ull);
    EXPECT_EQ(Scripting::AnyFromElement(std::uint16_t{0xBEEF}).type(), Scripting::any_uint16);
}

} // namespace
