/*
 * Checks how core_status derives a core's state and flags from the power reported by a fake comms.
 * The state and the live flags follow each refresh, while history flags stay until clear_history.
 */
#include "cores/mips/model/core_status.h"

#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <gtest/gtest.h>

namespace {

using mips_model_testing::fake_mips_comms;

struct refresh_case {
    std::uint8_t before;
    bool powered;
    std::uint8_t after;
};

TEST(core_status, refresh_follows_power) {
    // Loss of power overrides the state. When power is there, only powered_off and in_reset move
    // on to powered; the other states listed are kept.
    const refresh_case cases[] = {
        {core_life::online, false, core_life::powered_off},
        {core_life::powered_off, true, core_life::powered},
        {core_life::in_reset, true, core_life::powered},
        {core_life::online, true, core_life::online},
        {core_life::offline, true, core_life::offline},
        {core_life::not_connected, true, core_life::not_connected},
    };
    for (const refresh_case& c : cases) {
        auto comms = std::make_shared<fake_mips_comms>();
        comms->powered = c.powered;
        core_status status(comms);
        status.set_state(c.before);
        status.refresh();
        // The cast makes the state print as a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(status.state(), c.after) << int(c.before) << " powered " << c.powered;
    }
}

TEST(core_status, power_loss_leaves_sticky_history_until_cleared) {
    auto comms = std::make_shared<fake_mips_comms>();
    core_status status(comms);
    comms->powered = false;
    status.refresh();
    // 0x1000000 tells that power is off now and goes away when it returns; 0x10000 records that it
    // was lost.
    EXPECT_EQ(status.flags(), 0x1000000u | 0x10000u);
    comms->powered = true;
    status.refresh();
    EXPECT_EQ(status.flags(), 0x10000u);
    status.clear_history();
    EXPECT_EQ(status.flags(), 0u);
}

TEST(core_status, reset_history_set_only_on_rising_reset_flag) {
    auto comms = std::make_shared<fake_mips_comms>();
    core_status status(comms);
    // Adds the reset history flag 0x20000 without raising the reset-now flag 0x2000000.
    status.record_reset();
    EXPECT_EQ(status.flags(), 0x20000u);
    status.set_flag(0x1, true);
    status.clear_history();
    EXPECT_EQ(status.flags(), 0u);
    // The flag already raised: raising it again adds no history.
    status.set_flag(0x2000000, true);
    // Removes the history that the first raise added but leaves 0x2000000 up, so the next raise is
    // not a rising edge.
    status.clear_history();
    status.set_flag(0x2000000, true);
    EXPECT_EQ(status.flags(), 0x2000000u);
    // refresh always drops the reset-now flag.
    status.refresh();
    EXPECT_EQ(status.flags(), 0u);
}

} // namespace
