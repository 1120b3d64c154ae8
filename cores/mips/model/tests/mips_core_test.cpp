/*
 * Exercises the MIPS core model's general behaviour against a fake comms object: connecting, state
 * reports, resets, register lists, configuration queries and the errors raised when a request
 * cannot be met. A test sets registers or answers in the fake, calls the core, and then checks the
 * returned values, the status and the fake's logs of reads, writes, actions and resets. Plain
 * fixtures start unconnected, while connected_core loads the identification registers and connects
 * in its constructor. Refusals are compared as a pair of error code and text, or by the code
 * alone.
 */
#include "cores/mips/model/mips_core.h"

#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mips_model_testing::core_fixture;
using mips_model_testing::error_of;
using mips_model_testing::log_text;

// A register list of the host's form: 8-byte entries (number, size), little-endian.
std::vector<std::uint8_t> entries_of(const std::vector<std::uint32_t>& indexes) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t index : indexes) {
        // Each entry is the register number followed by the size 4, so number 5 becomes the bytes
        // 05 00 00 00 04 00 00 00.
        for (std::uint32_t word : {index, 4u}) {
            for (int b = 0; b < 4; ++b) {
                bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
            }
        }
    }
    return bytes;
}

// A fixture whose core has already connected. The registers must be loaded before
// on_connect_target, because connecting reads them; values that a test sets later are seen only by
// later reads.
struct connected_core : core_fixture {
    explicit connected_core(std::uint32_t kind = tdd::tap_types::mips_ejtag,
                            std::uint32_t prid = 0x00019300u)
        : core_fixture(kind) {
        comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
        comms->reg(mips_reg::ejtag_dcr) = 1u << 29;
        comms->reg(mips_reg::prid) = prid;
        core->on_connect_target(0);
    }
};

TEST(mips_core, endianness_needs_debug) {
    core_fixture f;
    // A fixture that has not connected counts as offline, so the query is refused with code 9
    // instead of returning a default endianness.
    EXPECT_EQ(error_of([&] { f.core->read_core_config(); }),
              std::make_pair(9, std::string("Core is offline so cannot read target endian")));
    connected_core c;
    EXPECT_EQ(c.core->status().state(), core_life::online);
    EXPECT_EQ(c.core->read_core_config(), 1u);
    EXPECT_EQ(c.record().prid, 0x00019300u);
    EXPECT_EQ(c.core->thread_count(), 1u);
}

TEST(mips_core, disabled_core_refuses_setting_changes) {
    core_fixture f;
    f.core->set_enabled(false);
    // The calls are stored as functions and run inside error_of, which turns the error each one
    // raises into a code and text to compare.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { f.core->on_using_bev_overlay(1); },
         "Cannot update bev overlay when core debugging is disabled"},
        {[&] { f.core->on_use_ispram(0); },
         "Cannot enable/disable isprams when core debugging is disabled"},
        {[&] { f.core->on_lock_monitor_in_cache(0); },
         "Cannot remove monitor when core debugging is disabled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.first), std::make_pair(9, c.second));
    }
}

TEST(mips_core, calibrate_trace_only_below_32) {
    // The upper bits are dropped before the limit is applied: 0x3005 is sent as 5. The value 40 is
    // refused instead of being cut down to 8, so bit 5 still counts in the check, and 31 is the
    // largest value that passes.
    const std::pair<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> cases[] = {
        {40, {}},
        {5, {{9, 5}}},
        {0x3005, {{9, 5}}},
        {31, {{9, 31}}},
    };
    for (const auto& c : cases) {
        core_fixture f;
        f.core->on_calibrate_trace(c.first);
        EXPECT_EQ(f.comms->trace_actions, c.second) << c.first;
    }
    core_fixture f;
    // The PLL request goes out under action 13 with its argument unchanged.
    f.core->on_trace_plls(2);
    EXPECT_EQ(f.comms->trace_actions,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{13, 2}}));
}

TEST(mips_core, life_state_maps_to_status_codes) {
    // Two life states, offline and no_debug_access, share one status code, so the reported code
    // alone does not tell them apart.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {core_life::not_connected, core_state_code::running_no_debug},
        {core_life::powered, core_state_code::target_not_ready},
        {core_life::powered_off, core_state_code::powered_off},
        {core_life::in_reset, core_state_code::in_reset},
        {core_life::offline, core_state_code::core_offline},
        {core_life::no_debug_access, core_state_code::core_offline},
    };
    for (const auto& c : cases) {
        core_fixture f;
        f.core->status().set_state(c.first);
        EXPECT_EQ(f.core->get_state(0, -1, true).state, c.second) << int(c.first);
    }
    core_fixture bad;
    // 7 is not a known life state; it must raise an error with code 1 instead of being reported as
    // some default status.
    bad.core->status().set_state(7);
    EXPECT_EQ(error_of([&] { bad.core->get_state(0, -1, true); }),
              std::make_pair(1, std::string("Bad system status in target inquiry")));
}

TEST(mips_core, running_thread_reports_zero_pc) {
    connected_core c;
    // Only the model's thread state is changed here; the report must say running and give 0 in
    // place of a program counter.
    c.core->execution().set_thread_state(0, mips_thread_state::running);
    const core_state s = c.core->get_state(0, -1, true);
    EXPECT_EQ(s.state, core_state_code::running);
    EXPECT_EQ(s.pc, 0u);
}

TEST(mips_core, offline_core_retries_on_every_101st_step) {
    core_fixture f;
    f.comms->answers[comms_action::core_is_powered] = false;
    f.core->status().set_state(core_life::offline);
    // The second round shows that the step counter starts again after a retry: another 100 quiet
    // steps have to pass before the next one.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            // The number of reads is compared before and after each step, since a retry shows
            // itself by reading the core. Steps 1 to 100 must add none and step 101 must add at
            // least one.
            const std::size_t reads = f.comms->reads.size();
            EXPECT_TRUE(f.core->monitor_target(0, true));
            EXPECT_EQ(f.comms->reads.size(), reads) << "round " << round << " step " << i;
        }
        const std::size_t reads = f.comms->reads.size();
        f.core->monitor_target(0, true);
        EXPECT_GT(f.comms->reads.size(), reads) << "round " << round;
        // The recovery read the core's information and brought it back.
        f.core->status().set_state(core_life::offline);
    }
}

TEST(mips_core, reset_of_powered_off_core_does_not_reset) {
    core_fixture f;
    // The loss of power is found during the reset request itself: the core then moves to
    // powered_off, writes the log line and sends no reset.
    f.comms->powered = false;
    f.core->reset(0, reset_type::hard_halt, 0);
    EXPECT_TRUE(f.comms->resets.empty());
    EXPECT_NE(log_text("XQ Info Log").find("Target is powered off.\n"), std::string::npos);
    EXPECT_EQ(f.core->status().state(), core_life::powered_off);
}

TEST(mips_core, boot_modes) {
    struct boot_case {
        std::uint32_t type;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> actions;
    };
    // Types 2 and 3 arm the halt for one core, and 4 to 6 arm it for all. Types 1 and 9 send
    // nothing, yet the type is still recorded as the last reset type.
    const boot_case cases[] = {
        {2, {{0, comms_action::set_halt_after_reset}}},
        {3, {{0, comms_action::set_halt_after_reset}}},
        {4, {{0, comms_action::set_halt_after_reset_all}}},
        {5, {{0, comms_action::set_halt_after_reset_all}}},
        {6, {{0, comms_action::set_halt_after_reset_all}}},
        {1, {}},
        {9, {}},
    };
    for (const boot_case& c : cases) {
        core_fixture f;
        // Drops whatever building the fixture may have logged, so the comparison sees only the
        // actions of apply_boot_mode.
        f.comms->actions.clear();
        f.core->apply_boot_mode(0, c.type);
        EXPECT_EQ(f.comms->actions, c.actions) << c.type;
        EXPECT_EQ(f.core->last_reset_type(), c.type);
    }
}

TEST(mips_core, cpc_probe_mode_needs_reset_tap_too_and_a_tap) {
    for (std::uint32_t kind : {tdd::tap_types::mips_ejtag, tdd::tap_types::mips_mdh}) {
        for (bool tap_too : {false, true}) {
            core_fixture f(kind);
            f.settings.probe_values().probe.reset_tap_too = tap_too;
            f.core->cpc_probe_mode(0, 3);
            // Of the four combinations only one may reset: the setting is on and the core sits
            // behind an EJTAG TAP. With the MDH kind the setting has no effect.
            const bool expected = tap_too && kind == tdd::tap_types::mips_ejtag;
            EXPECT_EQ(f.comms->resets.size(), expected ? 1u : 0u) << kind << tap_too;
            if (expected) {
                // The reset goes out as 2 without the flag, while the last reset type takes the 3
                // passed by the caller.
                EXPECT_EQ(f.comms->resets[0], std::make_pair(2u, false));
                EXPECT_EQ(f.core->last_reset_type(), 3u);
            }
        }
    }
}

TEST(mips_core, tap_registers_are_read_without_halting) {
    connected_core c;
    c.core->execution().set_thread_state(0, mips_thread_state::running);
    c.comms->reg(mips_reg::ejtag_idcode) = 0x12345678u;
    // The fake's thread is marked as running too, so a read that needs a halted thread would have
    // to ask for a halt.
    c.comms->halted[0] = false;
    const auto entries = entries_of({mips_reg::ejtag_idcode, mips_reg::ejtag_ecr});
    // Two entries of 4 bytes need 8 bytes. The 0xEE filling makes bytes that were never written
    // stand out from zeros that were read.
    std::vector<std::uint8_t> values(8, 0xEE);
    // Connecting may already have halted the core, so the checks compare with this count and not
    // with zero.
    const std::size_t halts = c.comms->action_count(comms_action::halt);
    c.core->read_register_list(
        0, 0, 0xFFFF,
        register_list_out{{entries.data(), entries.size()}, {values.data(), values.size()}});
    EXPECT_EQ(c.comms->action_count(comms_action::halt), halts);
    EXPECT_EQ(std::vector<std::uint8_t>(values.begin(), values.begin() + 4),
              (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));

    const auto with_status = entries_of({mips_reg::ejtag_idcode, mips_reg::status});
    // A single register outside the TAP, here Status, is enough to make the whole list need a
    // halt.
    c.core->read_register_list(0, 0, 0xFFFF,
                               register_list_out{{with_status.data(), with_status.size()},
                                                 {values.data(), values.size()}});
    EXPECT_GT(c.comms->action_count(comms_action::halt), halts);
}

TEST(mips_core, register_lists_are_checked_against_their_areas) {
    connected_core c;
    const auto entries = entries_of({mips_reg::ejtag_idcode, mips_reg::ejtag_ecr});
    // One byte short of the 8 that two entries need, which tests the exact limit for both reading
    // and writing.
    std::vector<std::uint8_t> small(7, 0);
    EXPECT_EQ(error_of([&] {
                  c.core->read_register_list(0, 0, 0xFFFF,
                                             register_list_out{{entries.data(), entries.size()},
                                                               {small.data(), small.size()}});
              }).first,
              3);
    EXPECT_EQ(error_of([&] {
                  c.core->write_register_list(0, 0, 0xFFFF,
                                              register_list_in{{entries.data(), entries.size()},
                                                               {small.data(), small.size()}});
              }).first,
              3);
    // The refused write must not have reached ECR. The emptiness test comes first because back()
    // may not be called on an empty vector.
    EXPECT_TRUE(c.comms->writes.empty() || c.comms->writes.back().second != mips_reg::ejtag_ecr);
}

TEST(mips_core, offline_core_refuses_register_access_that_halts) {
    // Connects first and then forces the state to offline, so the refusal comes from the state
    // check and not from a core that was never set up.
    connected_core c;
    c.core->status().set_state(core_life::offline);
    const auto entries = entries_of({mips_reg::status});
    std::vector<std::uint8_t> values(4, 0);
    EXPECT_EQ(error_of([&] {
                  c.core->read_register_list(0, 0, 0xFFFF,
                                             register_list_out{{entries.data(), entries.size()},
                                                               {values.data(), values.size()}});
              }),
              std::make_pair(9, std::string("Core offline")));
}

TEST(mips_core, threads_beyond_the_tables_are_refused) {
    connected_core c;
    // The tables hold threads 0 to 3, so 4 is the first index to be refused. Every entry point
    // that takes a thread has to make this check itself and answer with code 3.
    EXPECT_EQ(error_of([&] { c.core->read_register(4, 0, 0xFFFF, mips_reg::status); }).first, 3);
    EXPECT_EQ(error_of([&] { c.core->get_state(4, -1, true); }).first, 3);
    EXPECT_EQ(error_of([&] { c.core->bound_tc(4); }).first, 3);
    EXPECT_EQ(error_of([&] { c.core->reset_per_thread_state(7); }).first, 3);
}

TEST(mips_core, configuration_queries) {
    connected_core c;
    // Bit 10 announces the DSP and bit 23 the VZ extension. Bit 28, which announces MSA, stays
    // clear, so both MSA queries must answer no.
    c.core->set_config(3, (1u << 10) | (1u << 23));
    // Bit 24 enables the DSP. Coprocessor n is usable when bit 28 + n is set, so bit 29 allows
    // coprocessor 1 and leaves coprocessor 0 unusable.
    c.comms->reg(mips_reg::status) = (1u << 24) | (1u << 29);
    c.comms->reg(mips_reg::guestctl0) = 1u << 31;
    c.comms->reg(mips_reg::srsctl) = 2u << 26;
    EXPECT_TRUE(c.core->has_dsp());
    EXPECT_TRUE(c.core->dsp_enabled(0));
    EXPECT_FALSE(c.core->coprocessor_usable(0, 0));
    EXPECT_TRUE(c.core->coprocessor_usable(0, 1));
    EXPECT_FALSE(c.core->has_msa());
    EXPECT_FALSE(c.core->msa_enabled(0));
    EXPECT_TRUE(c.core->has_vz());
    EXPECT_TRUE(c.core->root_asid_dealias_off(0));
    EXPECT_TRUE(c.core->in_guest_mode(0));
    EXPECT_TRUE(c.core->has_shadow_register_sets(0));
    // EXL, written through the model: a change behind its back would not be seen within a halt.
    c.core->write_register(0, 0, 0xFFFF, mips_reg::status,
                           integer_variant(c.comms->reg(mips_reg::status) | 0x2u));
    // The guest bit in GuestCtl0 is still set; the exception level in Status overrides it.
    EXPECT_FALSE(c.core->in_guest_mode(0));
    EXPECT_FALSE(c.core->refreeze_needed());
}

TEST(mips_core, guest_id_bits_probes_and_restores_guestctl1) {
    connected_core c;
    c.core->set_config(3, 1u << 23);
    // Bits are set in the ID field and above it, so the comparison after the probe shows whether
    // the whole register was put back.
    c.comms->reg(mips_reg::guestctl1) = 0x00050003u;
    EXPECT_EQ(c.core->guest_id_bits(), 8u); // the fake keeps every bit written
    EXPECT_EQ(c.comms->reg(mips_reg::guestctl1), 0x00050003u);
    core_fixture no_vz;
    // Without the VZ bit in Config3 there is no guest ID, so the width is 0.
    EXPECT_EQ(no_vz.core->guest_id_bits(), 0u);
}

TEST(mips_core, msa_not_enabled_on_unreadable_config5_of_0x99_cores) {
    for (std::uint32_t prid : {0x00019300u, 0x00019900u}) {
        connected_core c(tdd::tap_types::mips_ejtag, prid);
        c.core->set_config(3, 1u << 28);
        // All ones is also what an unreadable register returns. The 0x93 core takes it as a real
        // value with MSA enabled; the 0x99 core must take it as no answer and report MSA as off.
        c.comms->reg(mips_reg::config5) = 0xFFFFFFFFu;
        EXPECT_EQ(c.core->msa_enabled(0), prid != 0x00019900u) << std::hex << prid;
        // Written through the model so that the next query sees the new value. With Config5 at 0,
        // both processors must report MSA as off.
        c.core->write_register(0, 0, 0xFFFF, mips_reg::config5, integer_variant(0u));
        EXPECT_FALSE(c.core->msa_enabled(0));
    }
}

TEST(mips_core, failed_connection_takes_core_zero_words) {
    // The fixture's own core is number 1 of two, so that core 0 can act as the source of the
    // identification words.
    core_fixture f(tdd::tap_types::mips_ejtag, 1, 2);
    // Fills in core 0's record by hand, as if it had connected earlier. These words must be there
    // before core 1 connects.
    auto& first = static_cast<tdd::mips_core&>(*f.table.rows[0].cores[0]);
    first.prid = 0x00019300u;
    first.dcr = 0x20000000u;
    first.config = {0x80000483u, 0x80000000u, 0x80000000u, 0x80000000u, 0, 0, 0, 0};
    f.comms->reg(mips_reg::ejtag_impcode) = 0x1u; // a 64-bit core: refused
    f.core->on_connect_target(0);
    // The connection fails and the core stays offline, yet its record holds the PRId, DCR and
    // Config0 of core 0.
    EXPECT_EQ(f.core->status().state(), core_life::offline);
    EXPECT_EQ(f.core->status_flags() & 1u, 1u);
    EXPECT_EQ(f.record().prid, 0x00019300u);
    EXPECT_EQ(f.record().dcr, 0x20000000u);
    EXPECT_EQ(f.record().config[0], 0x80000483u);
    EXPECT_NE(log_text("XQ Error Log").find("Cannot support 64bit targets\n"), std::string::npos);
}

TEST(mips_core, connect_with_reset_records_reset_history) {
    core_fixture f;
    f.comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
    // The argument 1 asks for a reset while connecting, where connected_core passes 0. The reset
    // leaves status flag 0x20000 set until the event history is cleared.
    f.core->on_connect_target(1);
    EXPECT_EQ(f.core->status_flags() & 0x20000u, 0x20000u);
    f.core->reset_event_history();
    EXPECT_EQ(f.core->status_flags() & 0x20000u, 0u);
}

} // namespace
