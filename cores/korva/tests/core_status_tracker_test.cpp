/*
 * Checks how a core_status_tracker turns target power, JTAG status and resets into a system status
 * and event flags, and how a channel_ring keeps its indices. The tests change the modelled target
 * behind the tracker, call update_status() or refresh_presence(), and read the status and flags
 * back. An event stays in the flags until clear_reported_events(), while separate latch bits
 * decide whether a lasting condition is reported again.
 */
#include "cores/korva/core_status_tracker.h"

#include "cores/access/target_comms.h"
#include "cores/access/target_comms_korva.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korva::core_event::powered_off;
using korva::core_event::reset_occurred;
using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;

class status_tracker_test : public ::testing::Test {
protected:
    // The callback writes into connects, so connects has to be declared before tracker: it then
    // exists before the tracker can call back and outlives it.
    status_tracker_test()
        : rig({front_end::in_process}),
          tracker(*rig.comms, 0, 0, [this](bool first) { connects.push_back(first); }) {}

    void set_nibble(std::uint32_t nibble) {
        rig.inspect([nibble](korva_port_model& m) {
            m.set_core_status(0, nibble);
            return 0;
        });
    }

    korva_rig rig;
    std::vector<bool> connects;
    korva::core_status_tracker tracker;
};

TEST_F(status_tracker_test, a_lost_target_is_reported_once_and_comes_back_needing_a_start) {
    tracker.set_status(korva::system_status::ready);
    rig.set_power(false);
    EXPECT_EQ(tracker.update_status(true, false), korva::system_status::absent);
    EXPECT_EQ(tracker.get_flags() & powered_off, powered_off);
    tracker.clear_reported_events();
    EXPECT_EQ(tracker.update_status(true, false), korva::system_status::absent);
    // Still absent: the latch holds, so the event is not reported again.
    EXPECT_EQ(tracker.get_flags() & powered_off, 0u);
    rig.set_power(true);
    EXPECT_EQ(tracker.update_status(true, false), korva::system_status::needs_start);
    // Coming back also drops the latch, so that a later power loss can be reported anew.
    EXPECT_EQ(tracker.get_flags() & korva::core_event::power_loss_latch, 0u);
}

TEST_F(status_tracker_test, the_jtag_status_gives_the_system_status) {
    struct row {
        std::uint32_t nibble;
        std::uint8_t status;
    };
    // Bit 1 clear means in reset, whatever bit 0 says (0x1 and 0x0). With bit 1 set, bit 0 chooses
    // between ready (0x3) and offline (0x2). The rows form one sequence on the same tracker, so
    // their order matters for the connection count below.
    const std::vector<row> rows{{0x3, korva::system_status::ready},
                                {0x1, korva::system_status::in_reset},
                                {0x0, korva::system_status::in_reset},
                                {0x2, korva::system_status::offline},
                                {0x3, korva::system_status::ready}};
    tracker.set_status(korva::system_status::ready);
    for (const row& r : rows) {
        SCOPED_TRACE(r.nibble);
        set_nibble(r.nibble);
        EXPECT_EQ(tracker.update_status(true, false), r.status);
    }
    // Gated clocks, then back: one reconnection, not the first connection.
    EXPECT_EQ(connects, std::vector<bool>{false});
    EXPECT_FALSE(tracker.offline());
}

TEST_F(status_tracker_test, a_reset_behind_the_debuggers_back_is_reported_once) {
    tracker.set_status(korva::system_status::ready);
    rig.comms->assert_reset(comms_reset::soft, true);
    EXPECT_EQ(tracker.update_status(true, false), korva::system_status::ready);
    EXPECT_EQ(tracker.get_flags() & reset_occurred, reset_occurred);
    // Unlike the power-loss latch, this one is already clear after the poll that reported the
    // reset.
    EXPECT_EQ(tracker.get_flags() & korva::core_event::reset_latch, 0u);
    tracker.clear_reported_events();
    EXPECT_EQ(tracker.update_status(true, false), korva::system_status::ready);
    EXPECT_EQ(tracker.get_flags() & reset_occurred, 0u);
}

TEST_F(status_tracker_test, an_expected_reset_is_reported_and_forgotten) {
    tracker.set_status(korva::system_status::ready);
    tracker.set_reset_expected(true);
    rig.comms->assert_reset(comms_reset::soft, true);
    tracker.update_status(true, false);
    // The expectation is good for one reset: the poll that sees it clears it, but the event is
    // still flagged.
    EXPECT_FALSE(tracker.reset_expected());
    EXPECT_EQ(tracker.get_flags() & reset_occurred, reset_occurred);
}

TEST_F(status_tracker_test, a_disabled_core_stays_disabled_and_unpolled_status_stays) {
    tracker.set_status(korva::system_status::disabled);
    EXPECT_EQ(tracker.update_status(true, false), korva::system_status::disabled);
    tracker.set_status(korva::system_status::ready);
    // This nibble would give offline if it were looked at; with false as first argument the stored
    // status is returned instead.
    set_nibble(0x2);
    EXPECT_EQ(tracker.update_status(false, false), korva::system_status::ready);
}

TEST_F(status_tracker_test, presence_alone_refreshes_the_status) {
    tracker.set_status(korva::system_status::ready);
    rig.set_power(false);
    tracker.refresh_presence();
    EXPECT_EQ(tracker.get_status(), korva::system_status::absent);
    rig.set_power(true);
    tracker.refresh_presence();
    // Returning power gives needs_start and not the earlier ready, just as with a full
    // update_status().
    EXPECT_EQ(tracker.get_status(), korva::system_status::needs_start);
}

TEST(channel_ring_test, the_newest_bytes_are_kept) {
    struct row {
        std::uint32_t capacity;
        std::vector<std::uint32_t> writes;
        std::uint32_t count;
        std::uint32_t start;
        std::uint32_t end;
    };
    // Once more than capacity bytes are written, start is (total - capacity) modulo capacity: 3 +
    // 100 - 16 = 87 gives 7. The end wraps only when it passes the capacity, so 10 + 6 ends at 16
    // and not 0, while 10 + 10 has start 4 and 4 + 16 wraps to 4. Capacity 0 must be handled
    // before any modulo and leaves everything at 0.
    const std::vector<row> rows{
        {16, {4}, 4, 0, 4},
        {16, {10, 6}, 16, 0, 16},
        {16, {10, 10}, 16, 4, 4},
        {16, {12, 4, 8}, 16, 8, 8},
        // One write of many times the capacity leaves the start inside the ring.
        {16, {3, 100}, 16, 7, 7},
        {0, {5}, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.capacity);
        korva::channel_ring ring;
        ring.init(r.capacity);
        for (const std::uint32_t n : r.writes) {
            ring.advance(n);
        }
        EXPECT_EQ(ring.count, r.count);
        EXPECT_EQ(ring.start, r.start);
        EXPECT_EQ(ring.end_index(), r.end);
        EXPECT_LT(ring.start, r.capacity == 0 ? 1u : r.capacity);
    }
}

} // namespace
