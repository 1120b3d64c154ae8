#include "probe_server/target.h"

#include "probe_server/tests/support/null_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

target_id id(std::uint32_t soc, std::uint32_t core, std::uint16_t thread, std::int16_t sub) {
    target_id t;
    t.soc = soc;
    t.core = core;
    t.thread = thread;
    t.sub_thread = sub;
    return t;
}

TEST(TargetTest, SelectorsSortBySocCoreThreadThenUnsignedSubThread) {
    std::vector<target_id> ids = {id(1, 0, 0, 0), id(0, 2, 0, 0),  id(0, 1, 3, -1), id(0, 1, 3, 5),
                                  id(0, 1, 3, 0), id(0, 1, 2, -1), id(0, 1, 3, 127)};
    std::sort(ids.begin(), ids.end());
    const std::vector<target_id> expected = {id(0, 1, 2, -1),  id(0, 1, 3, 0),  id(0, 1, 3, 5),
                                             id(0, 1, 3, 127), id(0, 1, 3, -1), id(0, 2, 0, 0),
                                             id(1, 0, 0, 0)};
    EXPECT_EQ(ids, expected);
}

TEST(TargetTest, SelectorsAreEqualOnlyWhenEveryFieldIs) {
    EXPECT_EQ(id(1, 2, 3, -1), id(1, 2, 3, -1));
    EXPECT_NE(id(1, 2, 3, -1), id(1, 2, 3, 0));
    EXPECT_NE(id(1, 2, 3, 4), id(1, 2, 4, 4));
    EXPECT_NE(id(1, 2, 3, 4), id(1, 3, 3, 4));
    EXPECT_NE(id(1, 2, 3, 4), id(2, 2, 3, 4));
}

TEST(TargetTest, ResetTypesPrintTheirNames) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "probe"},
        {1, "soft"},
        {2, "hard_run"},
        {3, "hard_halt"},
        {4, "hard_auto"},
        {5, "hard_all_halt"},
        {6, "hard_all_run"},
        {7, "tap_both"},
        {8, "tap_async"},
        {9, "tap_sync"},
        {10, "<unknown value for reset_type : 0000000a>"},
        {0xDEADBEEF, "<unknown value for reset_type : deadbeef>"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(reset_type_text(static_cast<reset_type>(value)), text) << value;
    }
}

TEST(TargetTest, OnlyTheLastThreeResetTypesResetTheTapsAlone) {
    for (std::uint32_t value = 0; value < 12; ++value) {
        EXPECT_EQ(is_tap_reset(static_cast<reset_type>(value)), value >= 7 && value <= 9) << value;
    }
}

TEST(TargetTest, ReservedOperationsDoNothing) {
    null_target t;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_NO_THROW(t.reserved_a(id(0, 0, 0, -1), 1, 2, 3));
    EXPECT_NO_THROW(t.reserved_b(id(0, 0, 0, -1), 1, request_bytes{bytes, sizeof bytes}));
    EXPECT_NO_THROW(t.reserved_c());
}

} // namespace
