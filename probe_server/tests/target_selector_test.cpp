#include "probe_server/target_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint16_t none = target_selector::no_thread_context;

TEST(TargetSelectorTest, Texts) {
    const struct {
        target_selector selector;
        const char* text;
    } cases[] = {
        {{0, 1, 0, none}, "s0c1t0"},
        {{0, 1, 2, 3}, "s0c1t2tc3"},
        {{0, 0, 0, 0}, "s0c0t0tc0"},
        {{10, 200, 127, 255}, "s10c200t127tc255"},
        {{4294967295u, 4294967295u, 65535, 65534}, "s4294967295c4294967295t65535tc65534"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target_selector_text(c.selector), c.text);
    }
}

TEST(TargetSelectorTest, OrderedBySocCoreThreadThenContextWithNoContextLast) {
    const std::vector<target_selector> sorted = {
        {0, 0, 0, 0}, {0, 0, 0, 1},      {0, 0, 0, 0xFFFE}, {0, 0, 0, none},    {0, 0, 1, 0},
        {0, 1, 0, 0}, {0, 0xFFFF, 0, 0}, {1, 0, 0, 0},      {0x10000, 0, 0, 0},
    };
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        for (std::size_t j = 0; j < sorted.size(); ++j) {
            EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " " << j;
            EXPECT_EQ(sorted[i] == sorted[j], i == j) << i << " " << j;
            EXPECT_EQ(sorted[i] != sorted[j], i != j) << i << " " << j;
        }
    }
}

} // namespace
