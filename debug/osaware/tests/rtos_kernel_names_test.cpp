#include "debug/osaware/rtos_kernel_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RtosKernelNamesTest, EachPluginKindHasItsName) {
    const struct {
        std::uint32_t kind;
        const char* name;
    } cases[] = {{2, "Nucleus"}, {3, "ULVIX"}, {4, "ULVIX"},  {5, "ThreadX"}, {6, "FreeRTOS"},
                 {7, "MyNewt"},  {8, "RIOT"},  {9, "Zephyr"}, {1, ""},        {10, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(rtos_names::KindName(c.kind), c.name) << c.kind;
    }
}

TEST(RtosKernelNamesTest, UlvixVersionsAreReadFromTheSymbolsName) {
    const struct {
        const char* symbol;
        bool version;
        std::uint32_t major, minor;
        const char* kind;
        std::uint32_t number;
    } cases[] = {
        {"ULVIX_VERSION_SYMBOL_1_2", true, 1, 2, "", 0},
        {"ULVIX_VERSION_SYMBOL_17_16rc3", true, 17, 16, "rc", 3},
        {"ULVIX_VERSION_SYMBOL_3_0p12", true, 3, 0, "p", 12},
        {"ULVIX_VERSION_SYMBOL_3_0b", false, 0, 0, "", 0},
        {"ULVIX_VERSION_SYMBOL_3", false, 0, 0, "", 0},
        {"ULVIX_VERSION_SYMBOL_3_0q1", false, 0, 0, "", 0},
        {"XULVIX_VERSION_SYMBOL_1_2", false, 0, 0, "", 0},
        {"ULVIX_VERSION_SYMBOL_99999999999_1", false, 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        const auto version = rtos_names::ParseUlvixVersion(c.symbol);
        ASSERT_EQ(version.has_value(), c.version) << c.symbol;
        if (version) {
            EXPECT_EQ(version->major, c.major) << c.symbol;
            EXPECT_EQ(version->minor, c.minor) << c.symbol;
            EXPECT_EQ(version->releaseKind, c.kind) << c.symbol;
            EXPECT_EQ(version->releaseNumber, c.number) << c.symbol;
        }
    }
}

} // namespace
