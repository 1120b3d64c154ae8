// The MT ASE side of the MIPS32 core model against a scripted MT core: the thread and TC counts
// read from MVPConf0, TC lists and TC status, binding a TC (also through another VPE), the TC
// a thread is bound to, and threads beyond the model's arrays.

#include "cores/mips/model/mips32_core.h"

#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/tests/support/scripted_mt_comms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using mips_model_testing::error_of;
using mips_model_testing::log_text;
using mips_model_testing::mt_core_fixture;
using mips_model_testing::tc_bind_of;
using mips_model_testing::tc_status_a;
namespace mt_reg = mips_model_testing::mt_reg;

// The category and code of the server error an action raises; (0, 0) when it raises none.
std::pair<int, int> category_and_code(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return {e.category(), e.code()};
    }
    return {0, 0};
}

std::vector<std::uint8_t> tc_list(mips32_core& core, std::uint32_t thread) {
    std::vector<std::uint8_t> bytes(64, 0xEE);
    const std::uint32_t n = core.get_tc_list(thread, reply_area{bytes.data(), bytes.size()});
    bytes.resize(n);
    return bytes;
}

TEST(mips32_mt, counts_come_from_mvpconf0) {
    struct count_case {
        std::uint32_t vpes;
        std::uint32_t tcs;
    };
    for (const count_case& c :
         {count_case{1, 1}, count_case{2, 5}, count_case{4, 9}, count_case{16, 16}}) {
        mt_core_fixture f(c.vpes, c.tcs);
        ASSERT_EQ(f.core->status().state(), core_life::online) << c.vpes;
        EXPECT_TRUE(f.core->mt_present());
        EXPECT_EQ(f.core->thread_count(), c.vpes);
        EXPECT_EQ(f.core->tap_count(), c.vpes);
        EXPECT_EQ(f.core->tc_count(), static_cast<std::int32_t>(c.tcs));
        EXPECT_EQ(f.record().mvp_conf0, ((c.vpes - 1) << 10) | (c.tcs - 1));
        // The TC status checked while connecting covered every TC.
        bool last_tc_read = false;
        for (const auto& r : f.mt->tc_reads) {
            last_tc_read |= std::get<1>(r) == c.tcs - 1;
        }
        EXPECT_TRUE(last_tc_read) << c.tcs;
        EXPECT_NE(log_text("XQ Info Log")
                      .find("MT-ASE detected, Core has " + std::to_string(c.vpes) + " VPEs and " +
                            std::to_string(c.tcs) + " TCs"),
                  std::string::npos);
    }
}

TEST(mips32_mt, threads_beyond_the_arrays_are_refused_with_code_3) {
    // Sixteen VPEs reported; the model keeps four and refuses the others.
    mt_core_fixture f(16, 16);
    std::vector<std::uint8_t> buffer(16, 0);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"get_tc_list",
         [&] {
             f.core->get_tc_list(4, reply_area{buffer.data(), buffer.size()});
         }},
        {"get_tc_status", [&] { f.core->get_tc_status(5); }},
        {"bind_tc", [&] { f.core->bind_tc(15, 0, 0); }},
        {"suspend", [&] { f.core->suspend(4, 0); }},
        {"get_state", [&] { f.core->get_state(7, -1, true); }},
        {"set_bound_tc", [&] { f.core->set_bound_tc(4, 1); }},
        {"create_team",
         [&] {
             f.core->create_team(4, {thread_selector{0, 0, 0, -1}}, 0);
         }},
        {"delete_team", [&] { f.core->delete_team(6, 0, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(category_and_code(c.second), std::make_pair(2, 3)) << c.first;
    }
    // Whole-core steps walk only the threads the model keeps.
    f.comms->reads.clear();
    f.core->on_lock_monitor_in_cache(0);
    f.core->other_core_reset(reset_type{});
    for (const auto& a : f.comms->actions) {
        EXPECT_LT(a.first, 4u) << "action " << a.second;
    }
}

TEST(mips32_mt, tc_list_puts_the_last_halted_tc_first_then_active_tcs_of_the_thread) {
    // TC 0, 2 and 3 on VPE 0 (TC 2 not activated), TC 1 on VPE 1.
    mt_core_fixture f(2, 4, {0, 1, 0, 0});
    f.mt->tc(2, mt_reg::tc_status) = 0;
    EXPECT_EQ(tc_list(*f.core, 0), (std::vector<std::uint8_t>{0, 3}));
    EXPECT_EQ(tc_list(*f.core, 1), (std::vector<std::uint8_t>{1}));
    f.core->set_last_halted_tc(3, 0);
    EXPECT_EQ(tc_list(*f.core, 0), (std::vector<std::uint8_t>{3, 0}));
    // A reply too small for the list is refused rather than overrun.
    std::uint8_t one = 0;
    EXPECT_EQ(error_of([&] { f.core->get_tc_list(0, reply_area{&one, 1}); }).first, 3);
}

TEST(mips32_mt, tc_status_carries_tcbind_and_the_activated_bit_per_tc) {
    mt_core_fixture f(2, 3, {0, 1, 1});
    f.mt->tc(1, mt_reg::tc_status) = 0;
    f.comms->reg(mt_reg::mvp_control, 1) = 0x3;
    const tc_status_result status = f.core->get_tc_status(1);
    EXPECT_EQ(status.mvpcontrol, 0x3u);
    ASSERT_EQ(status.entries.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto& e = status.entries[i];
        // Byte 0 holds CurVPE, bytes 2 and 3 the CurTC bits; byte 5 bit 5 is TCStatus.A.
        EXPECT_EQ(e[0], i == 0 ? 0u : 1u) << i;
        EXPECT_EQ(static_cast<std::uint32_t>(e[2] | e[3] << 8), (i << 21) >> 16) << i;
        EXPECT_EQ((e[5] >> 5) & 1u, i == 1 ? 0u : 1u) << i;
    }
}

TEST(mips32_mt, binding_a_tc_to_a_thread_with_tcs_goes_through_that_thread) {
    mt_core_fixture f(2, 4, {0, 1, 0, 0});
    f.mt->tc(3, mt_reg::tc_halt) = 1; // a halted TC, free to move
    f.mt->tc_writes.clear();
    f.core->bind_tc(1, 3, 0x80001000u);
    const auto binds = f.mt->tc_writes_of(3, mips_reg::tcbind);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(std::get<0>(binds[0]), 1u); // through the thread itself
    EXPECT_EQ(std::get<3>(binds[0]), tc_bind_of(3, 1));
    const auto restarts = f.mt->tc_writes_of(3, mt_reg::tc_restart);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(std::get<3>(restarts[0]), 0x80001000u);
    EXPECT_EQ(f.mt->tc(3, mt_reg::tc_status) & tc_status_a, tc_status_a);
    EXPECT_EQ(f.mt->tc(3, mt_reg::tc_halt), 0u);
    EXPECT_EQ(tc_list(*f.core, 1), (std::vector<std::uint8_t>{1, 3}));
}

TEST(mips32_mt, refusals_of_bind_tc) {
    mt_core_fixture f(2, 4, {0, 1, 0, 0});
    const std::size_t writes = f.mt->tc_writes.size();
    EXPECT_EQ(error_of([&] { f.core->bind_tc(0, 4, 0); }),
              std::make_pair(3, std::string("TC number out of range")));
    f.execution().set_thread_state(1, mips_thread_state::core_offline);
    EXPECT_EQ(error_of([&] { f.core->bind_tc(1, 2, 0); }),
              std::make_pair(1, std::string("VPE status reporting as Core-Offline doing nothing")));
    f.execution().set_thread_state(0, mips_thread_state::vpe_has_no_tcs);
    f.execution().set_thread_state(1, mips_thread_state::vpe_has_no_tcs);
    EXPECT_EQ(error_of([&] { f.core->bind_tc(1, 2, 0); }),
              std::make_pair(1, std::string("VPE status invalid (all VPEs disabled)")));
    EXPECT_NE(log_text("XQ Error Log")
                  .find("ALL VPEs reporting as having  no TCs bound, this is impossible!"),
              std::string::npos);
    EXPECT_EQ(f.mt->tc_writes.size(), writes);
}

TEST(mips32_mt, vpe_without_tcs_borrows_the_first_vpe_that_has_one) {
    // Every TC on VPE 0: VPE 1 is found without TCs when the core connects.
    struct carrier_case {
        const char* name;
        bool frozen; // the carrier is halted and frozen, otherwise running
    };
    for (const carrier_case& c : {carrier_case{"running", false}, carrier_case{"frozen", true}}) {
        mt_core_fixture f(2, 3, {0, 0, 0});
        ASSERT_EQ(f.execution().thread_state(1), mips_thread_state::vpe_has_no_tcs) << c.name;
        f.mt->tc(2, mt_reg::tc_halt) = 1;
        if (c.frozen) {
            f.core->suspend(0, 0);
            f.execution().freeze(0, true);
            ASSERT_TRUE(f.execution().frozen(0)) << c.name;
        }
        ASSERT_EQ(f.execution().is_running(0), !c.frozen) << c.name;
        f.mt->tc_writes.clear();
        f.comms->actions.clear();
        f.core->bind_tc(1, 2, 0);
        const auto binds = f.mt->tc_writes_of(2, mips_reg::tcbind);
        ASSERT_EQ(binds.size(), 1u) << c.name;
        EXPECT_EQ(std::get<0>(binds[0]), 0u) << c.name; // through VPE 0
        EXPECT_EQ(std::get<3>(binds[0]), tc_bind_of(2, 1)) << c.name;
        // The carrier was halted for the bind and left as it was found.
        EXPECT_GE(f.comms->action_count(comms_action::halt), 1u) << c.name;
        if (c.frozen) {
            EXPECT_TRUE(f.execution().frozen(0)) << c.name;
            EXPECT_EQ(f.comms->reg(mips_reg::ejtag_scratch, 0), execution_mips::frozen_marker);
        } else {
            EXPECT_TRUE(f.execution().is_running(0)) << c.name;
            EXPECT_FALSE(f.comms->halted[0]) << c.name;
        }
    }
}

TEST(mips32_mt, failed_borrowed_bind_restores_the_carrier) {
    // The TC is running on another VPE: the execution model refuses to move it.
    mt_core_fixture f(2, 3, {0, 0, 0});
    f.mt->tc(2, mt_reg::tc_halt) = 0;
    f.mt->tc(2, mips_reg::tcbind) = tc_bind_of(2, 0);
    ASSERT_TRUE(f.execution().is_running(0));
    EXPECT_NE(error_of([&] { f.core->bind_tc(1, 2, 0); }).first, 0);
    EXPECT_TRUE(f.execution().is_running(0));
    EXPECT_FALSE(f.comms->halted[0]);
}

TEST(mips32_mt, bound_tc_steers_register_access_to_that_tc) {
    mt_core_fixture f(1, 3);
    EXPECT_EQ(f.core->bound_tc(0), -1);
    f.mt->tc(2, mips_reg::status) = 0x1234;
    f.comms->reg(mips_reg::status, 0) = 0x5678;
    f.core->set_bound_tc(0, 2);
    EXPECT_EQ(f.core->bound_tc(0), 2);
    // Through the memory model: CP0 register 12 (Status) as memory type 3, TC 2 not current.
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(f.core->read_memory(0, 0, 0, 3, 0, 1, 4, 12 * 4, reply_area{bytes, 4}));
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    EXPECT_EQ(value, 0x1234u);
    // The current TC of the thread is read directly.
    f.core->set_bound_tc(0, 0);
    ASSERT_TRUE(f.core->read_memory(0, 0, 0, 3, 0, 1, 4, 12 * 4, reply_area{bytes, 4}));
    std::memcpy(&value, bytes, 4);
    EXPECT_EQ(value, 0x5678u);
}

TEST(mips32_mt, state_of_a_halted_thread_reads_the_pc_of_the_asked_tc_once) {
    mt_core_fixture f(1, 3);
    f.mt->tc(1, mips_reg::pc) = 0x80002000u;
    f.mt->tc(2, mips_reg::pc) = 0x80003001u;
    f.core->suspend(0, 0);
    core_state s = f.core->get_state(0, 2, true);
    EXPECT_EQ(s.pc, 0x80003001u);
    EXPECT_EQ(s.detail_1 & 1u, 1u);
    f.mt->tc(2, mips_reg::pc) = 0x80004000u;
    f.mt->tc_reads.clear();
    s = f.core->get_state(0, 2, true);
    EXPECT_EQ(s.pc, 0x80003001u); // cached
    for (const auto& r : f.mt->tc_reads) {
        EXPECT_FALSE(std::get<1>(r) == 2 && std::get<2>(r) == mips_reg::pc); // not read again
    }
    EXPECT_EQ(f.core->get_state(0, 1, true).pc, 0x80002000u);
    // A PC write drops the cached PC: the next state reads the TC's PC again.
    f.core->get_state(0, 2, true);
    f.core->on_registers_written(0, {mips_reg::pc});
    EXPECT_FALSE(f.core->pc_cache_valid(0));
    EXPECT_EQ(f.core->get_state(0, 2, true).pc, 0x80004000u);
}

} // namespace
