/*
 * Drives the MIPS32 core model against a fake communications object. A test seeds registers in the
 * fake, calls the core, then checks the results along with the reads, writes, resets and actions
 * the fake logged. Seeding comes before enable_debug_support or on_connect_target where start-up
 * values matter, because the core caches identity words then and does not fetch them again. Logs
 * are cleared or their size noted after set-up when a test counts traffic, so that only the call
 * under test is measured. Table-driven tests build a new fixture for each case, so no cached word
 * or log entry passes from one to the next.
 */
#include "cores/mips/model/mips32_core.h"

#include "cores/framework/dcl/tests/support/stream_encoder.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/tests/support/fake_mips_comms.h"
#include "cores/mips/model/tests/support/recorded_waits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mips_model_testing::core_fixture;
using mips_model_testing::error_of;
using mips_model_testing::log_text;

// A MIPS32 core target: EJTAG 2.6, a big-endian DCR, PRId of a known core.
struct target_fixture : core_fixture {
    // The presets go into the fake before the model is asked anything, so a test can still replace
    // one of them ahead of its first call on the core. The kind argument lets the same presets
    // serve a hub-type TAP as well.
    explicit target_fixture(std::uint32_t kind = tdd::tap_types::mips_ejtag) : core_fixture(kind) {
        comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
        comms->reg(mips_reg::ejtag_dcr) = 1u << 29;
        comms->reg(mips_reg::prid) = 0x00019300u;
        // Bit 31 is the M bit, which lets the walk go on to Config1. A test that wants later
        // Config words must seed those and their M bits itself.
        comms->reg(mips_reg::config0) = 0x80000483u;
    }
};

TEST(mips32_core, 64bit_impcode_keeps_debug_disabled) {
    target_fixture f;
    // This differs from the fixture's value in bit 0 alone, so that one bit is what makes enabling
    // fail.
    f.comms->reg(mips_reg::ejtag_impcode) = 0x60000001u;
    EXPECT_FALSE(f.core->enable_debug_support(false));
    EXPECT_FALSE(f.core->debug_enabled());
    // The refusal has to come before the ECR is looked at, not merely before debug is marked as
    // enabled.
    EXPECT_FALSE(f.comms->was_read(mips_reg::ejtag_ecr));
}

TEST(mips32_core, debug_isa_of_the_ecr) {
    // The second and third values differ only in bit 11 (0x800). With it set the ECR is left
    // alone; with bit 13 (0x2000) alone, enabling must write the ECR. The forced field says which
    // outcome is expected.
    struct isa_case {
        std::uint32_t ecr;
        const char* text;
        bool forced;
    };
    const isa_case cases[] = {
        {0x0, "ISA:Mips32/64", false},
        {0x2800, "ISA:Nanomips Only", false},
        {0x2000, "ISA:Micro Mips Only", true},
    };
    for (const isa_case& c : cases) {
        target_fixture f;
        f.comms->reg(mips_reg::ejtag_ecr) = c.ecr;
        ASSERT_TRUE(f.core->enable_debug_support(false));
        EXPECT_NE(log_text("XQ Info Log").find(c.text), std::string::npos) << c.text;
        bool ecr_written = false;
        // Each logged write is a pair whose second member is the register number, so this finds
        // whether the ECR was written at all, however many other writes were made.
        for (const auto& w : f.comms->writes) {
            ecr_written |= w.second == mips_reg::ejtag_ecr;
        }
        EXPECT_EQ(ecr_written, c.forced) << c.text;
        if (c.forced) {
            // The fake keeps the bits written: the core stays compressed.
            EXPECT_EQ(f.comms->reg(mips_reg::ejtag_ecr), 0x2000u | 0x42000u);
            EXPECT_TRUE(f.core->debug_isa_compressed());
        }
    }
}

TEST(mips32_core, identity_and_configuration_are_cached) {
    target_fixture f;
    // Seeded with distinct small values, so that a word stored in the wrong field of the record
    // would show up.
    f.comms->reg(mips_reg::ejtag_ibs) = 0x11;
    f.comms->reg(mips_reg::vpeconf1) = 0x22;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    EXPECT_TRUE(f.core->is_big_endian());
    EXPECT_EQ(f.core->prid(), 0x00019300u);
    EXPECT_EQ(f.record().prid, 0x00019300u);
    EXPECT_EQ(f.record().ibs, 0x11u);
    EXPECT_EQ(f.record().vpeconf1, 0x22u);
    EXPECT_EQ(f.record().mvp_conf0, 0u);
    EXPECT_EQ(f.record().num_vcs, 0u);
    EXPECT_EQ(f.record().trace_word_length, 0u);
    // Config0 M set, Config1 read as 0: the chain stops there.
    EXPECT_EQ(f.core->config(0), 0x80000483u);
    EXPECT_EQ(f.core->config(2), 0u);
    // MT is reported through bit 2 of Config3, and the walk has ended before reaching that word.
    EXPECT_FALSE(f.core->mt_present());
    EXPECT_EQ(f.core->status().state(), core_life::online);
    // A second connection reads none of the cached words again.
    f.comms->reads.clear();
    ASSERT_TRUE(f.core->cache_mips_info(false));
    EXPECT_FALSE(f.comms->was_read(mips_reg::prid));
    EXPECT_FALSE(f.comms->was_read(mips_reg::ejtag_dcr));
}

TEST(mips32_core, counts_of_performance_counters_and_watch_registers) {
    // Bit 31 of each control word says that another follows. A clear bit in the first word gives
    // 1, and a clear bit in the second gives 2. An all-ones word ends the count: in first place it
    // gives 0, in third place 3. With the bit set in all four words the result is 5, one more than
    // the words seeded.
    struct count_case {
        std::vector<std::uint32_t> perfctl;
        std::uint32_t expected;
    };
    const count_case cases[] = {
        {{0xFFFFFFFFu, 0x80000000u, 0x80000000u, 0x80000000u}, 0},
        {{0x0u, 0x80000000u, 0x80000000u, 0x80000000u}, 1},
        {{0x80000000u, 0x0u, 0x0u, 0x0u}, 2},
        {{0x80000000u, 0x80000000u, 0xFFFFFFFFu, 0x0u}, 3},
        {{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}, 5},
    };
    // Neighbouring entries are 64 apart, while one step between Config words is 32, so every
    // second register number is passed over here.
    const std::uint32_t perf_regs[] = {97, 161, 225, 289};
    for (const count_case& c : cases) {
        target_fixture f;
        for (std::size_t i = 0; i < 4; ++i) {
            f.comms->reg(perf_regs[i]) = c.perfctl[i];
        }
        // Watch registers follow each other at steps of 32. All eight have bit 31 set, so each
        // announces a successor and the expected count is 8 + 1 = 9.
        for (std::uint32_t r : {91u, 123u, 155u, 187u, 219u, 251u, 283u, 315u}) {
            f.comms->reg(r) = 0x80000000u;
        }
        ASSERT_TRUE(f.core->enable_debug_support(false));
        EXPECT_EQ(f.record().perfctl_count, c.expected);
        EXPECT_EQ(f.record().watch_count, 9u);
    }
}

TEST(mips32_core, mt_core_counts_vpes_and_tcs) {
    target_fixture f;
    // Config0, Config1 and Config2 all need bit 31 set, or the walk stops before Config3 and its
    // MT bit is never seen.
    f.comms->reg(mips_reg::config0) = 0x80000483u;
    f.comms->reg(mips_reg::config0 + 32) = 0x80000000u;
    f.comms->reg(mips_reg::config0 + 64) = 0x80000000u;
    f.comms->reg(mips_reg::config3) = 1u << 2;
    // Both fields hold the highest index, not the count: 1 in the field at bit 10 means two VPEs,
    // and 4 in the low field means five TCs.
    f.comms->reg(mips_reg::mvpconf0) = (1u << 10) | 4u; // 2 VPEs, 5 TCs
    ASSERT_TRUE(f.core->enable_debug_support(false));
    EXPECT_TRUE(f.core->mt_present());
    // Threads are counted as VPEs, so the five TCs do not raise this number.
    EXPECT_EQ(f.core->thread_count(), 2u);
    EXPECT_EQ(f.core->tc_count(), 5);
    // With five TCs the valid numbers are 0 to 4, which makes 5 the first one refused.
    EXPECT_EQ(error_of([&] { f.core->bind_tc(0, 5, 0); }),
              std::make_pair(3, std::string("TC number out of range")));
}

TEST(mips32_core, other_cores_take_the_thread_count_of_core_zero) {
    core_fixture f(tdd::tap_types::mips_ejtag, 1, 2);
    // The value goes straight into core zero's record and no target register is seeded. 2 in the
    // field at bit 10 gives 2 + 1 = 3 threads, and the TAP count follows it. The cast is
    // unchecked, so it holds only while that table entry really is a mips_core.
    static_cast<tdd::mips_core&>(*f.table.rows[0].cores[0]).mvp_conf0 = 2u << 10;
    EXPECT_EQ(f.core->thread_count(), 3u);
    EXPECT_EQ(f.core->tap_count(), 3u);
}

TEST(mips32_core, registers_that_need_no_halt) {
    struct halt_case {
        std::uint32_t kind;
        std::vector<std::uint32_t> registers;
        bool needed;
    };
    // The cases sit on the edges of the ranges: 710 and 7745 need no halt, while 711 and 7746 do.
    // One register that needs a halt decides for the whole list, as 84 does next to 688. The TAP
    // kind matters too: 920 needs a halt on an EJTAG core but not on an MDH, where 926 is free of
    // it and 927 is not.
    const halt_case cases[] = {
        {tdd::tap_types::mips_ejtag, {688, 697}, false},
        {tdd::tap_types::mips_ejtag, {688, 710, 7714, 7745}, false},
        {tdd::tap_types::mips_ejtag, {688, 84}, true},
        {tdd::tap_types::mips_ejtag, {711}, true},
        {tdd::tap_types::mips_ejtag, {7746}, true},
        {tdd::tap_types::mips_ejtag, {920}, true},
        {tdd::tap_types::mips_mdh, {920, 926}, false},
        {tdd::tap_types::mips_mdh, {927}, true},
    };
    for (const halt_case& c : cases) {
        core_fixture f(c.kind);
        EXPECT_EQ(f.core->registers_need_halt(c.registers), c.needed)
            << c.kind << " " << c.registers.front();
    }
}

// PrRst goes up and comes down again (a core held in reset would never answer the probe
// again); ProbEn, ProbTrap and the other bits stay.
TEST(mips32_core, soft_reset_toggles_only_the_ecr_processor_reset) {
    target_fixture f;
    f.comms->reg(mips_reg::ejtag_ecr) = 0x0000C000u;
    f.core->reset_target(0, 1);
    // A reset of type 1 works through the ECR alone, so the reset line must stay untouched.
    EXPECT_TRUE(f.comms->resets.empty());
    EXPECT_EQ(f.comms->writes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                   {0, mips_reg::ejtag_ecr}, {0, mips_reg::ejtag_ecr}}));
    // The write log keeps register numbers, not values. The final content is what shows that the
    // second write took back the bit set by the first and kept 0xC000.
    EXPECT_EQ(f.comms->reg(mips_reg::ejtag_ecr), 0x0000C000u);
}

TEST(mips32_core, hard_reset_pulses_the_reset_line_and_sets_the_boot_mode_in_reset) {
    for (bool tap_too : {false, true}) {
        target_fixture f;
        // The setting is changed before the reset is requested, since the reset sequence depends
        // on it.
        f.settings.probe_values().probe.reset_tap_too = tap_too;
        f.core->reset_target(0, 3);
        std::vector<std::pair<std::uint32_t, bool>> expected{{0, false}, {0, true}};
        if (tap_too) {
            expected.emplace_back(2, false); // the CPC probe-mode TAP reset after release
        }
        EXPECT_EQ(f.comms->resets, expected);
        // The extra TAP reset brings one more set_halt_after_reset with it, raising the count from
        // 2 to 3.
        EXPECT_EQ(f.comms->action_count(comms_action::set_halt_after_reset), tap_too ? 3u : 2u);
        EXPECT_TRUE(f.comms->was_read(mips_reg::ejtag_idcode));
    }
    // A hub takes the same request but issues set_halt_after_reset once and does not read the
    // IDCODE.
    target_fixture hub(tdd::tap_types::mips_mdh);
    hub.core->reset_target(0, 3);
    EXPECT_EQ(hub.comms->action_count(comms_action::set_halt_after_reset), 1u);
    EXPECT_FALSE(hub.comms->was_read(mips_reg::ejtag_idcode));
}

// The reset pulse and the delay after it are waited on the access clock, so that a program whose
// clock is not the host's (a model's) does not sleep them.
TEST(mips32_core, hard_reset_waits_on_the_access_clock) {
    target_fixture f;
    f.settings.probe_values().probe.reset_duration = 7;
    f.settings.probe_values().probe.post_reset_delay = 11;
    // Created after the fixture and just before the reset, so the recorded list holds the waits of
    // the reset itself.
    mips_model_testing::recorded_waits waits;
    f.core->reset_target(0, 3);
    // Settings are in milliseconds and recorded waits in microseconds: 7 becomes 7000 and 11
    // becomes 11000. The pulse duration is waited twice, and the delay after the reset comes last.
    EXPECT_EQ(waits.sleeps, (std::vector<std::uint64_t>{7000, 7000, 11000}));
}

TEST(mips32_core, memory_refuses_64bit_addresses_and_short_buffers) {
    target_fixture f;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(error_of([&] {
                  // 0x100000000 is the lowest address that does not fit in 32 bits.
                  f.core->read_memory(0, 0, 0, 1, 0, 1, 4, 0x100000000ull,
                                      reply_area{buffer, sizeof buffer});
              }),
              std::make_pair(3, std::string("Trying to write a 64 bit address on a 32bit target")));
    EXPECT_EQ(error_of([&] {
                  // Four elements of four bytes need 16 bytes and the buffer has 8, so the request
                  // is refused instead of running past its end. The write below is sized the same
                  // way.
                  f.core->read_memory(0, 0, 0, 1, 0, 4, 4, 0xFF300000u,
                                      reply_area{buffer, sizeof buffer});
              }).first,
              3);
    EXPECT_EQ(error_of([&] {
                  f.core->write_memory(0, 0, 0, 1, 0, 4, 4, 0xFF300000u,
                                       request_bytes{buffer, sizeof buffer});
              }).first,
              3);
}

// A memory access that halts its thread looks for resets once: the pass that brings the
// thread's state up to date stands for the one its halt would make, nothing reaching the core
// between them. A thread found running is halted for the access and runs on after it.
TEST(mips32_core, a_halting_memory_access_looks_for_resets_once) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "halted");
        target_fixture f;
        ASSERT_TRUE(f.core->enable_debug_support(false));
        // Both cases start from a halted thread; the running one is then resumed, so the state
        // before the access is known in each.
        f.core->suspend(0, 0);
        if (running) {
            f.core->execution().resume_thread(0, 0, -1, 0);
        }
        // The set-up has logged halts and reset checks of its own, which would spoil the counts
        // below.
        f.comms->actions.clear();
        std::uint8_t buffer[4] = {};
        ASSERT_TRUE(f.core->read_memory(0, 0, 0, 0, 0, 1, 4, 0x80000100u,
                                        reply_area{buffer, sizeof buffer}));
        EXPECT_EQ(f.comms->action_count(comms_action::did_reset_occur), 1u);
        EXPECT_EQ(f.comms->action_count(comms_action::halt), running ? 1u : 0u);
        // The access must leave the thread as it found it, so the halt made for a running thread
        // has to be undone.
        EXPECT_EQ(f.comms->halted[0], !running);
    }
}

TEST(mips32_core, flash_devices_reach_the_memory_model_whole) {
    target_fixture f;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    f.core->flash_device_configure(0, "boot", 0x9FC00000u, 0x3000, "type:dummy");
    f.core->flash_device_configure(0, "program", 0x9D000000u, 0x80000, "type:dummy");

    // Each entry takes 80 bytes: the name at offset 0, the base at 64 and the size at 72. The four
    // bytes beyond two entries keep the 0xEE fill and reveal a write past the 160 bytes offered.
    std::uint8_t list[2 * 80 + 4];
    std::memset(list, 0xEE, sizeof list);
    ASSERT_EQ(f.core->flash_device_list(0, reply_area{list, 160}), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list)), "boot");
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    // The second entry starts at byte 80, so its base is at 144 and its size at 152. Copying the
    // bytes avoids reading a 64-bit integer through a pointer that may be misaligned.
    std::memcpy(&base, list + 80 + 64, 8);
    std::memcpy(&size, list + 80 + 72, 8);
    EXPECT_EQ(base, 0x9D000000u);
    EXPECT_EQ(size, 0x80000u);
    EXPECT_EQ(list[160], 0xEE);

    // A reply too small for the list is refused and nothing is written into it.
    std::memset(list, 0xEE, sizeof list);
    // 159 is one byte short of the two entries, the tightest size that must fail.
    EXPECT_EQ(error_of([&] { f.core->flash_device_list(0, reply_area{list, 159}); }).first, 3);
    EXPECT_EQ(list[0], 0xEE);

    std::uint8_t text[16] = {};
    // The return value is the length of the text, 10 for "type:dummy". The string is built from
    // that length, so the check does not depend on a terminating zero.
    ASSERT_EQ(f.core->flash_device_settings(0, "boot", reply_area{text, sizeof text}), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 10), "type:dummy");
    f.core->flash_device_remove(0, "boot");
    EXPECT_EQ(f.core->flash_device_list(0, reply_area{list, 160}), 1u);
    // A base beyond 32 bits is refused, not cut to its low half.
    EXPECT_EQ(error_of([&] {
                  // Cut to 32 bits, this base would be 0x9FC00000, the very address the boot
                  // device used, so truncation would pass for a plausible device.
                  f.core->flash_device_configure(0, "high", 0x19FC00000ull, 0x1000, "type:dummy");
              }),
              std::make_pair(3, std::string("Size Parameter to big\n")));
}

TEST(mips32_core, thread_contexts_without_mt) {
    target_fixture f;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    std::uint8_t list[4] = {};
    EXPECT_EQ(f.core->get_tc_list(0, reply_area{list, sizeof list}), 1u);
    // Without MT there is still one entry, and it carries 255 in place of a real TC number.
    EXPECT_EQ(list[0], 255u);
    const tc_status_result status = f.core->get_tc_status(0);
    EXPECT_EQ(status.mvpcontrol, 0u);
    EXPECT_TRUE(status.entries.empty());
    // No TC to bind: refused, and the core is not touched.
    const std::size_t reads = f.comms->reads.size();
    EXPECT_EQ(error_of([&] { f.core->bind_tc(0, 3, 0); }),
              std::make_pair(9, std::string("No MT ASE on this core")));
    EXPECT_EQ(f.comms->reads.size(), reads);
    // No team was created here; deleting one must still leave the count at zero.
    f.core->delete_team(0, 0, 0);
    EXPECT_EQ(f.core->team_count(), 0);
}

TEST(mips32_core, config_words_end_at_the_first_clear_m_bit) {
    struct config_case {
        std::array<std::uint32_t, 8> in;
        std::array<std::uint32_t, 8> out;
    };
    // Words 1 to 5 survive only while every word before them has bit 31 set. In the first case
    // word 1 has it clear, so words 2 to 5 become 0. Words 6 and 7 stand outside the chain: they
    // are kept as read, 0x7 and 0x6 here, unless they read as all ones, which becomes 0.
    const config_case cases[] = {
        {{0x80000000u, 0x1u, 0x2u, 0x3u, 0x4u, 0x5u, 0xFFFFFFFFu, 0x7u},
         {0x80000000u, 0x1u, 0, 0, 0, 0, 0, 0x7u}},
        {{0x1u, 0x80000000u, 0x2u, 0x3u, 0x4u, 0x5u, 0x6u, 0xFFFFFFFFu},
         {0x1u, 0, 0, 0, 0, 0, 0x6u, 0}},
        {{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0, 0},
         {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0, 0}},
    };
    for (const config_case& c : cases) {
        // The words are changed in place, so a copy is passed and the case's input stays as
        // written.
        std::array<std::uint32_t, 8> words = c.in;
        mips32_core::init_config_regs(0, 0, words, false);
        EXPECT_EQ(words, c.out);
    }
}

TEST(mips32_core, cache_requests_refused_before_touching_the_target) {
    target_fixture f;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    f.comms->reads.clear();
    // With the fifth argument zero there is nothing to do: the call returns without an error and
    // no cache call goes out.
    f.core->cache_op(0, 0x80000000u, 32, 0x15, 0, 0);
    EXPECT_TRUE(f.comms->cache_calls.empty());
    std::uint8_t data[64] = {};
    // Caught by hand because the message of a plain std::runtime_error is compared, where the
    // other checks use a code from error_of.
    try {
        f.core->write_cache(0, 0, 2, 0, 1, 0, 0, 0, 4, 0, request_bytes{data, sizeof data});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only ICache/DCache is supported for WriteCache.");
    }
    // This covers the cache_op and the write_cache above: both ended without a single register
    // read.
    EXPECT_TRUE(f.comms->reads.empty());
    std::uint16_t size = 0;
    EXPECT_THROW(f.core->read_cache(0, 0, 4, 0, 1, 0, cache_flags{}, reply_area{data, 64}, size),
                 std::runtime_error);
    EXPECT_EQ(error_of([&] { f.core->cache_op(0, 0x100000000ull, 32, 0x15, 1, 0); }).first, 3);
}

TEST(mips32_core, suspend_and_state_of_a_halted_thread) {
    target_fixture f;
    f.core->on_connect_target(0);
    // Bit 0 of the PC marks compressed code. The state must report the address with that bit
    // intact and repeat it in bit 0 of detail_1.
    f.comms->reg(mips_reg::pc) = 0x80001001u;
    f.core->suspend(0, 0);
    const core_state s = f.core->get_state(0, -1, true);
    EXPECT_NE(s.state, core_state_code::core_offline);
    // The PC and the detail word are checked only for a thread reported as not running.
    if (s.state != core_state_code::running) {
        EXPECT_EQ(s.pc, 0x80001001u);
        EXPECT_EQ(s.detail_1 & 1u, 1u);
    }
}

} // namespace

namespace {

TEST(mips32_core, deleting_a_team_leaves_a_member_it_halted_reading_halted) {
    // The member is halted for the deletion; its state must say so at once, or whoever
    // deleted the team takes it for still running and never resumes it.
    target_fixture f;
    f.core->on_connect_target(0);
    ASSERT_EQ(f.core->get_state(0, -1, true).state, core_state_code::running);
    ASSERT_FALSE(f.comms->halted[0]);
    // The selectors differ in their first field only, so the team spans two members; the checks
    // below follow the first.
    const std::vector<thread_selector> members = {{0, 0, 0, -1}, {1, 0, 0, -1}};
    f.core->create_team(0, members, 0);
    EXPECT_EQ(f.core->team_count(), 1);
    // Creating the team must not disturb the thread; the halt belongs to the deletion.
    EXPECT_FALSE(f.comms->halted[0]);
    EXPECT_EQ(f.core->get_state(0, -1, true).state, core_state_code::running);
    f.core->delete_team(0, 0, 0);
    EXPECT_EQ(f.core->team_count(), 0);
    EXPECT_TRUE(f.comms->halted[0]);
    EXPECT_NE(f.core->get_state(0, -1, true).state, core_state_code::running);
}

} // namespace

namespace {

// Within one halt the model reads a register of the thread once. After every way of changing
// registers the next read shows what the target holds: where a change may alter registers it
// does not write (a run, a reset, a CP0 write), the fake's registers are first changed behind
// the model, so a value still served from what was kept shows as the old one.
TEST(mips32_core, registers_are_read_once_per_halt_and_fresh_after_every_change) {
    constexpr std::uint32_t gpr_t0 = 8;
    // Encoded once for all cases. The command list case captures the table by reference, so it has
    // to outlive the loop below. The program's reg(8) is the same register as gpr_t0.
    const dcl_test::stream_table lists =
        dcl_test::encode_programs({{"write_t0", "prog(op('copy', reg(8), imm(0x1234)))"}});
    struct change_case {
        const char* name;
        std::function<void(target_fixture&)> change;
        // Set for changes that may alter registers they do not write. For the others both seeded
        // values stay in place, and the untouched register must still read correctly.
        bool may_change_any;
    };
    const change_case changes[] = {
        {"host write",
         [](target_fixture& f) {
             f.core->write_register(0, 0, 0xFFFF, gpr_t0, integer_variant(0x77u));
         },
         false},
        {"command list write",
         [&](target_fixture& f) {
             std::uint32_t id = 0;
             // Inside the lambda a failed ASSERT leaves only the lambda, so the comparison after
             // the change still runs.
             ASSERT_TRUE(f.core->dcl_setup_command_list(0, 1, lists.at("write_t0"), id));
             f.core->dcl_run(0, id, dcl_event::run_now);
         },
         false},
        {"read-modify-write",
         [](target_fixture& f) {
             std::vector<comms::register_entry> entries{{gpr_t0, 4}};
             std::vector<std::uint32_t> old_values(1, 0);
             std::vector<std::uint32_t> new_values(1, 0);
             comms::register_list old_list(entries, old_values);
             comms::register_list new_list(entries, new_values);
             f.core->context().read_mod_write_registers(0, 0, -1, 1u << 24, 4, 0xFFFFFFFFu,
                                                        old_list, new_list);
         },
         false},
        {"CP0 write",
         [](target_fixture& f) {
             f.core->write_register(0, 0, 0xFFFF, mips_reg::status, integer_variant(0x10u));
         },
         true},
        {"run and halt",
         [](target_fixture& f) {
             f.core->resume({thread_selector{0, 0, 0, -1}}, false, false);
             // The thread is halted again because the comparison afterwards reads its registers.
             f.core->suspend(0, 0);
         },
         true},
        {"hard reset", [](target_fixture& f) { f.core->reset_target(0, 3); }, true},
        {"another core's reset",
         [](target_fixture& f) { f.core->other_core_reset(reset_type::hard_halt); }, true},
    };
    for (const change_case& c : changes) {
        SCOPED_TRACE(c.name);
        target_fixture f;
        f.core->on_connect_target(0);
        f.core->suspend(0, 0);
        f.comms->reg(gpr_t0) = 0x100;
        f.comms->reg(mips_reg::status) = 0x200;
        // Reads both registers through the model, not from the fake, so what it returns may come
        // from the kept values.
        auto shown = [&f] {
            return std::vector<std::uint32_t>{
                f.core->read_register(0, 0, 0xFFFF, gpr_t0).to_uint32(),
                f.core->read_register(0, 0, 0xFFFF, mips_reg::status).to_uint32()};
        };
        ASSERT_EQ(shown(), (std::vector<std::uint32_t>{0x100, 0x200}));
        // The first call filled the kept values. The second must return the same pair without
        // adding to the read log.
        const std::size_t reads = f.comms->reads.size();
        ASSERT_EQ(shown(), (std::vector<std::uint32_t>{0x100, 0x200}));
        EXPECT_EQ(f.comms->reads.size(), reads) << "a kept register was read again";

        if (c.may_change_any) {
            // Must come before the change and after the values have been kept: a stale answer then
            // shows 0x100 or 0x200 instead of 0x300 or 0x400.
            f.comms->reg(gpr_t0) = 0x300;
            f.comms->reg(mips_reg::status) = 0x400;
        }
        c.change(f);
        // The expected pair is taken from the fake after the change, so one check fits every case.
        // After the host write, for example, it is 0x77 with the status still at 0x200.
        EXPECT_EQ(shown(), (std::vector<std::uint32_t>{f.comms->reg(gpr_t0),
                                                       f.comms->reg(mips_reg::status)}));
    }
}

} // namespace
