// The code-sequence service loop of the 32-bit engine against a scripted core: a queue of
// processor accesses that the fake register access shows one at a time, recording what the
// engine answers.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_sequence_builder.h"

#include "cores/access/tests/support/stepping_clock.h"
#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"

#include "cores/access/tests/support/null_ejtag_regs.h"
#include "jtag/tap/tap_adaptor.h"
#include "testing/mips_board/tests/ejtag_board_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using session_test::failure_of;

namespace ctl = ejtag_control_bits;

constexpr std::uint32_t code_start = 0xFF200204u;
constexpr std::uint32_t data_region = 0xFF280000u;

// One processor access of the scripted core. A silent entry is a stretch in which the core
// shows no pending access at all, until released. A late access shows only after that many
// captures; an unseen one shows to no capture, but a blind PrAcc clear completes it (it arrived
// between the clear's capture and its update).
struct access {
    std::uint32_t address = 0;
    bool store = false;
    std::uint32_t store_value = 0;
    bool silent = false;
    unsigned late = 0;
    bool unseen = false;
};

access fetch(std::uint32_t address) {
    return access{address, false, 0, false};
}
access load(std::uint32_t address) {
    return access{address, false, 0, false};
}
access store(std::uint32_t address, std::uint32_t value) {
    return access{address, true, value, false};
}
access silence() {
    return access{0, false, 0, true};
}
access late(access a, unsigned captures) {
    a.late = captures;
    return a;
}
// An access that arrives between a scan's capture and its update: no capture shows it, and
// only a blind clear completes it.
access unseen(access a) {
    a.unseen = true;
    return a;
}

class scripted_core : public access_testing::null_ejtag_regs {
public:
    std::deque<access> accesses;
    // Control bits shown besides those of the access (Rocc, VPED, ISAOnDebug ...).
    std::uint32_t extra_control = 0;
    bool in_debug = true;
    // What the engine answered: (address, data) of every completed fetch or load.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> served;
    std::vector<std::uint32_t> stores_taken;
    std::uint32_t data_register = 0;
    unsigned all_scans = 0;
    unsigned control_scans = 0;
    bool high_latency = false;
    unsigned taps = 1;
    // Whether complete_fetch_and_clear is offered, and how often it was called.
    bool offers_fetch_and_clear = true;
    unsigned fetch_and_clear_calls = 0;
    // Rocc stays set whatever is written (a core held in reset).
    bool rocc_sticks = false;
    // Control writes that asked for a break (EjtagBrk) and that cleared Rocc.
    unsigned break_requests = 0;
    unsigned rocc_clears = 0;
    // Once the script is used up, these accesses come again and again: code that never ends.
    std::vector<access> endless;

    void release() {
        if (!accesses.empty() && accesses.front().silent) {
            accesses.pop_front();
        }
    }
    std::uint32_t control() const {
        std::uint32_t value = ctl::prob_en | ctl::prob_trap | extra_control;
        if (in_debug) {
            value |= ctl::dm;
        }
        if (showing()) {
            value |= ctl::pracc | (2u << ctl::psz_shift);
            if (accesses.front().store) {
                value |= ctl::prnw;
            }
        }
        return value;
    }
    bool showing() const {
        return !accesses.empty() && !accesses.front().silent && accesses.front().late == 0 &&
               !accesses.front().unseen;
    }
    std::uint32_t current_address() const { return showing() ? accesses.front().address : 0u; }

    std::uint32_t read_ecr(std::uint32_t) override {
        ++control_scans;
        return control();
    }
    std::uint32_t read_address(std::uint32_t) override { return current_address(); }
    void scan_all(std::uint32_t, std::uint32_t& control_io, std::uint32_t& data,
                  std::uint32_t& address) override {
        ++all_scans;
        (void)control_io;
        control_io = control();
        data = showing() && accesses.front().store ? accesses.front().store_value : data_register;
        address = current_address();
        if (!accesses.empty() && accesses.front().late != 0) {
            --accesses.front().late;
        }
    }
    std::uint32_t read_data(std::uint32_t) override {
        return !accesses.empty() ? accesses.front().store_value : 0u;
    }
    std::uint32_t read_control(std::uint32_t, unsigned) override { return control(); }
    void write_ecr(std::uint32_t, std::uint32_t value, bool allow_rocc_clear) override {
        if ((value & ctl::ejtag_brk) != 0) {
            ++break_requests;
        }
        if (allow_rocc_clear && (value & ctl::rocc) == 0) {
            ++rocc_clears;
            if (!rocc_sticks) {
                extra_control &= ~ctl::rocc;
            }
        }
        if ((value & ctl::pracc) == 0) {
            complete();
        }
    }
    void write_data(std::uint32_t, std::uint32_t value) override { data_register = value; }
    void write_all_and_read(std::uint32_t thread, std::uint32_t& control_io, std::uint32_t& data,
                            std::uint32_t& address) override {
        data_register = data;
        if ((control_io & ctl::pracc) == 0) {
            complete();
        }
        scan_all(thread, control_io, data, address);
    }
    bool complete_fetch_and_clear(
        std::uint32_t thread, std::uint32_t control_in, std::uint32_t data,
        std::uint32_t blind_data,
        std::array<ejtag_all_capture, fetch_and_clear_scan::count>& captures) override {
        if (!offers_fetch_and_clear) {
            return false;
        }
        ++fetch_and_clear_calls;
        const auto scan = [&](ejtag_all_capture& seen, std::uint32_t written) {
            scan_all(thread, seen.control, seen.data, seen.address);
            data_register = written;
        };
        scan(captures[fetch_and_clear_scan::completing], data);
        if ((control_in & ctl::pracc) == 0) {
            complete();
        }
        scan(captures[fetch_and_clear_scan::after_completing], data);
        scan(captures[fetch_and_clear_scan::clearing], blind_data);
        complete(true);
        scan(captures[fetch_and_clear_scan::after_clearing], blind_data);
        return true;
    }
    std::uint32_t write_ecr_and_read(std::uint32_t thread, std::uint32_t& control_io) override {
        ++control_scans;
        write_ecr(thread, control_io, false);
        control_io = control();
        return control_io;
    }
    unsigned tap_count() override { return taps; }
    bool is_high_latency() override { return high_latency; }

private:
    // blind: by a PrAcc clear whose capture may not have shown the access.
    void complete(bool blind = false) {
        if (!showing() && !(blind && !accesses.empty() && accesses.front().unseen)) {
            return;
        }
        const access done = accesses.front();
        accesses.pop_front();
        if (accesses.empty()) {
            accesses.insert(accesses.end(), endless.begin(), endless.end());
        }
        if (done.store) {
            stores_taken.push_back(done.store_value);
        } else {
            served.emplace_back(done.address, data_register);
        }
    }
};

class ejtag_engine_test : public ::testing::Test {
protected:
    void make_engine(std::uint32_t config3 = 0) {
        auto descriptor = std::make_shared<tdd::mips_core>();
        descriptor->config[3] = config3;
        tdd::soc row;
        row.tap_type = tdd::tap_types::mips_ejtag;
        row.cores.push_back(descriptor);
        table.rows = {row};
        ejtag_engine_setup setup;
        setup.regs = core;
        setup.settings = &settings;
        setup.targets = &table;
        setup.jtag_clock = [this] { return jtag_clock; };
        setup.clock = &clock;
        engine = std::make_unique<ejtag_mips32>(setup);
    }
    void SetUp() override {
        settings.mips.pracc_timeout = 10;
        settings.mips.use_all_register = 0;
        clock.tick_us = 1000;
        make_engine();
    }
    void run(const std::vector<std::uint32_t>& code) {
        engine->get_debug_context().set_code(code);
        engine->run_code(0);
    }

    std::shared_ptr<scripted_core> core = std::make_shared<scripted_core>();
    core_part settings = default_settings().core;
    access_testing::stepping_clock clock;
    tdd::chain_table table;
    std::uint32_t jtag_clock = 1000000;
    std::unique_ptr<ejtag_mips32> engine;
};

TEST_F(ejtag_engine_test, serves_a_sequence_until_the_core_is_back_at_the_start) {
    core->accesses = {fetch(code_start),     fetch(code_start + 4),
                      load(data_region + 8), store(data_region + 4, 0xBEEF0001u),
                      fetch(code_start + 8), fetch(code_start),
                      fetch(code_start + 4)};
    engine->get_debug_context().data_word(2) = 0x22222222u;
    run({0x10000001u, 0x10000002u, 0x10000003u});
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {code_start, 0x10000001u},
        {code_start + 4, 0x10000002u},
        {data_region + 8, 0x22222222u},
        {code_start + 8, 0x10000003u}};
    EXPECT_EQ(core->served, expected);
    EXPECT_EQ(engine->get_debug_context().data_word(1), 0xBEEF0001u);
    // The second fetch of the start stays pending for the next sequence.
    ASSERT_EQ(core->accesses.size(), 2u);
    EXPECT_EQ(core->accesses.front().address, code_start);
}

TEST_F(ejtag_engine_test, a_first_fetch_elsewhere_is_brought_to_the_start) {
    const std::uint32_t stray = 0xFF200300u;
    core->accesses = {fetch(stray),      fetch(stray + 4),      fetch(0xFF200200u),
                      fetch(code_start), fetch(code_start + 4), fetch(code_start)};
    run({0x20000001u, 0x20000002u});
    // J 0xFF200200, a NOP in its delay slot, a NOP at the vector, then the block.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {stray, 0x0BC80080u},
        {stray + 4, 0u},
        {0xFF200200u, 0u},
        {code_start, 0x20000001u},
        {code_start + 4, 0x20000002u}};
    EXPECT_EQ(core->served, expected);
}

TEST_F(ejtag_engine_test, a_third_fast_data_access_is_stuck) {
    core->accesses = {fetch(code_start), load(0xFF200000u), load(0xFF200000u), load(0xFF200000u)};
    const auto error = failure_of<exceptions::command_error>([&] { run({1, 2}); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Stuck acking fast transfer");
    // Two were acknowledged; the third is left pending.
    EXPECT_EQ(core->served.size(), 3u);
    EXPECT_EQ(core->accesses.size(), 1u);
}

TEST_F(ejtag_engine_test, a_reset_during_a_sequence_is_code_10_and_calls_back) {
    std::vector<std::uint32_t> buffer(4, 0);
    std::vector<std::pair<std::uint32_t, bool>> calls;
    engine->register_basic_callback(
        0, [&](std::uint32_t thread, bool flag) { calls.emplace_back(thread, flag); });
    core->accesses = {fetch(code_start), fetch(code_start + 4)};
    core->extra_control = ctl::rocc;
    engine->get_debug_context().point_data_at(buffer.data(), buffer.size());
    const auto error = failure_of<exceptions::command_error>([&] { run({1, 2}); });
    EXPECT_EQ(error.code, 10);
    EXPECT_EQ(error.text, "Reset Occurred while executing code sequence");
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, bool>>{{0, false}}));
    // The data pointer is back on the region.
    engine->get_debug_context().data_write(data_region, 9);
    EXPECT_EQ(engine->get_debug_context().data_word(0), 9u);
    EXPECT_EQ(buffer[0], 0u);
}

TEST_F(ejtag_engine_test, a_disabled_vpe_fails_and_reports_value_9) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    engine->register_thread_val_callback(
        2, [&](std::uint32_t thread, std::uint32_t value) { calls.emplace_back(thread, value); });
    core->accesses = {fetch(code_start)};
    core->extra_control = ctl::vped;
    const auto error = failure_of<exceptions::command_error>([&] { run({1}); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "VPE Disabled while executing Code sequence");
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 9}}));
}

TEST_F(ejtag_engine_test, a_timeout_fails_on_a_plain_core) {
    core->accesses = {fetch(code_start), silence()};
    bool called = false;
    engine->register_basic_callback(1, [&](std::uint32_t, bool) { called = true; });
    const auto error = failure_of<exceptions::command_error>([&] { run({1, 2}); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Timeout waiting for PrACC\n");
    EXPECT_FALSE(called);
}

// A sequence whose core goes on loading from the data region for ever, from two addresses in
// turn (so that no access repeats): four million accesses are served, then the sequence fails
// with the time-out.
TEST_F(ejtag_engine_test, a_sequence_of_endless_accesses_fails_after_four_million) {
    core->accesses = {fetch(code_start)};
    core->endless = {load(data_region + 8), load(data_region + 12)};
    const auto error = failure_of<exceptions::command_error>([&] { run({1, 2}); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Timeout waiting for PrACC\n");
    EXPECT_EQ(core->served.size(), 4000000u);
}

// Code run until done whose core goes on fetching from two words in turn (a branch to itself
// and its delay slot) never comes back to the start: its count of fetches runs out and the
// sequence fails with the time-out, leaving the next fetch pending.
TEST_F(ejtag_engine_test, code_that_never_ends_fails_when_its_fetches_run_out) {
    core->accesses = {fetch(code_start)};
    core->endless = {fetch(code_start + 4), fetch(code_start + 8)};
    const auto error = failure_of<exceptions::command_error>([&] { run({0, 0x1000FFFFu, 0}); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Timeout waiting for PrACC\n");
    EXPECT_EQ(core->served.size(), 999999u);
    ASSERT_FALSE(core->accesses.empty());
    EXPECT_NE(core->accesses.front().address, code_start);
}

TEST_F(ejtag_engine_test, an_mt_core_forgives_one_timeout_per_sequence) {
    make_engine(1u << 2); // Config3.MT
    ASSERT_TRUE(engine->mt_core());
    unsigned calls = 0;
    engine->register_basic_callback(1, [&](std::uint32_t, bool) {
        ++calls;
        core->release();
    });
    core->accesses = {fetch(code_start), silence(), fetch(code_start + 4), fetch(code_start)};
    run({1, 2});
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(core->served.size(), 2u);

    // The second time-out of one sequence fails.
    core->accesses = {fetch(code_start), silence(), silence(), fetch(code_start + 4)};
    core->served.clear();
    const auto error = failure_of<exceptions::command_error>([&] { run({1, 2}); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Timeout waiting for PrACC\n");
    EXPECT_EQ(calls, 2u);
}

TEST_F(ejtag_engine_test, a_compressed_isa_core_gets_its_halfwords_exchanged) {
    // Entry records microMIPS (ISAOnDebug set, bit 11 clear).
    core->extra_control = ctl::isa_on_debug;
    core->accesses = {fetch(code_start)};
    ASSERT_TRUE(engine->setup_debug_start(0));
    EXPECT_EQ(engine->isa(), debug_isa::micromips);
    EXPECT_TRUE(engine->exchange_halfwords());
    core->accesses = {fetch(code_start), fetch(code_start + 4), fetch(code_start)};
    run({0x94004C00u, 0x0C000C00u});
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {code_start, 0x4C009400u}, {code_start + 4, 0x0C000C00u}};
    EXPECT_EQ(core->served, expected);
}

TEST_F(ejtag_engine_test, a_mips32_core_gets_its_words_unchanged) {
    core->accesses = {fetch(code_start)};
    ASSERT_TRUE(engine->setup_debug_start(0));
    EXPECT_EQ(engine->isa(), debug_isa::mips32);
    core->accesses = {fetch(code_start), fetch(code_start + 4), fetch(code_start)};
    run({0x94004C00u, 0});
    ASSERT_EQ(core->served.size(), 2u);
    EXPECT_EQ(core->served[0].second, 0x94004C00u);
}

TEST_F(ejtag_engine_test, the_last_access_can_be_left_pending) {
    core->accesses = {fetch(code_start), fetch(code_start + 4), fetch(code_start + 8)};
    const std::vector<std::uint32_t> code{7, 8, 9};
    engine->get_debug_context().set_code(code);
    engine->execute(0, 2, 0, true, false, false);
    // The first completed; the second has its data but stays pending.
    EXPECT_EQ(core->served,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{code_start, 7u}}));
    EXPECT_EQ(core->accesses.front().address, code_start + 4);
    EXPECT_EQ(core->data_register, 8u);
}

TEST_F(ejtag_engine_test, a_pending_store_on_entry_is_refused) {
    core->accesses = {store(0xFF200200u, 0)};
    const auto error = failure_of<exceptions::command_error>([&] { engine->enter_debug(0); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Write Access Pending on Entry to debug mode");
}

TEST_F(ejtag_engine_test, ack_reset_clears_rocc_and_calls_back) {
    std::vector<std::pair<std::uint32_t, bool>> calls;
    engine->register_basic_callback(
        0, [&](std::uint32_t thread, bool flag) { calls.emplace_back(thread, flag); });
    core->extra_control = ctl::rocc;
    EXPECT_TRUE(engine->ack_reset(0, true));
    EXPECT_EQ(core->extra_control & ctl::rocc, 0u);
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, bool>>{{0, true}}));
}

// The waits for debug mode and for Rocc to clear end at their bounds with false: a core that
// never enters debug mode, or whose Rocc never clears, is asked again and again until the
// bound, and nothing after the wait runs.
struct bounded_wait_case {
    const char* name;
    bool enters_debug;
    bool in_reset;
    bool mt;
    // How many bounds the wait lasts (an MT core forgives the first time-out).
    unsigned bounds;
};

class ejtag_engine_bounded_wait : public ejtag_engine_test,
                                  public ::testing::WithParamInterface<bounded_wait_case> {};

TEST_P(ejtag_engine_bounded_wait, enter_debug_gives_up_at_the_bound) {
    const auto& c = GetParam();
    make_engine(c.mt ? 1u << 2 : 0u); // Config3.MT
    settings.mips.enter_debug_timeout = 50;
    settings.mips.reset_ack_timeout = 30;
    core->in_debug = c.enters_debug;
    core->rocc_sticks = c.in_reset;
    if (c.in_reset) {
        core->extra_control = ctl::rocc;
    }
    unsigned resets = 0;
    unsigned forgiven = 0;
    engine->register_basic_callback(0, [&](std::uint32_t, bool) { ++resets; });
    engine->register_basic_callback(1, [&](std::uint32_t, bool) { ++forgiven; });
    const std::uint64_t start = clock.now_us();
    EXPECT_FALSE(engine->enter_debug(0));
    const std::uint64_t waited = clock.now_us() - start;
    const std::uint64_t bound_us =
        1000u * (c.in_reset ? settings.mips.reset_ack_timeout : settings.mips.enter_debug_timeout);
    EXPECT_GE(waited, c.bounds * bound_us);
    EXPECT_LT(waited, (c.bounds + 1) * bound_us);
    EXPECT_EQ(forgiven, c.bounds - 1);
    EXPECT_EQ(resets, 0u);
    EXPECT_TRUE(core->served.empty());
    if (c.in_reset) {
        EXPECT_GT(core->rocc_clears, 1u);
        EXPECT_EQ(core->break_requests, 0u);
    } else if (!c.enters_debug) {
        EXPECT_GT(core->break_requests, 1u);
    } else {
        // In debug mode with no access showing: polled only, never asked again.
        EXPECT_EQ(core->break_requests, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, ejtag_engine_bounded_wait,
    ::testing::Values(bounded_wait_case{"never_enters_debug", false, false, false, 1},
                      bounded_wait_case{"mt_never_enters_debug", false, false, true, 2},
                      bounded_wait_case{"no_first_access", true, false, false, 1},
                      bounded_wait_case{"held_in_reset", false, true, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ejtag_engine_test, ack_reset_gives_up_when_rocc_never_clears) {
    settings.mips.reset_ack_timeout = 30;
    unsigned calls = 0;
    engine->register_basic_callback(0, [&](std::uint32_t, bool) { ++calls; });
    core->extra_control = ctl::rocc;
    core->rocc_sticks = true;
    const std::uint64_t start = clock.now_us();
    EXPECT_FALSE(engine->ack_reset(0, true));
    EXPECT_GE(clock.now_us() - start, 30000u);
    EXPECT_GT(core->rocc_clears, 1u);
    EXPECT_EQ(calls, 0u);
    EXPECT_NE(core->extra_control & ctl::rocc, 0u);
}

TEST_F(ejtag_engine_test, exit_debug_gives_up_when_the_core_stays_in_debug_mode) {
    // The DERET block is fetched, then the core shows no further access and stays in debug
    // mode: every extra no-op times out, and after the last one the exit fails.
    core->accesses = {fetch(code_start), fetch(code_start + 4), fetch(code_start + 8),
                      fetch(code_start + 12), fetch(code_start + 16)};
    const std::uint64_t start = clock.now_us();
    EXPECT_FALSE(engine->exit_debug(0, true));
    EXPECT_EQ(core->served.size(), 5u);
    // Eleven extra no-ops (offsets 5 to 15), each waiting out the access time-out.
    EXPECT_GE(clock.now_us() - start, 11u * 1000u * settings.mips.pracc_timeout);
    EXPECT_LT(clock.now_us() - start, 12u * 1000u * settings.mips.pracc_timeout + 100000u);
}

// setup_debug_start feeds the pad word at the debug vector, once more when the core stays there.
struct entry_case {
    std::vector<std::uint32_t> fetches;
    std::uint32_t control;
    bool started;
    std::vector<std::uint32_t> pads_served;
};

class ejtag_engine_entry : public ejtag_engine_test,
                           public ::testing::WithParamInterface<entry_case> {};

TEST_P(ejtag_engine_entry, feeds_the_pad_at_the_vector) {
    const entry_case c = GetParam();
    core->extra_control = c.control;
    for (std::uint32_t address : c.fetches) {
        core->accesses.push_back(fetch(address));
    }
    EXPECT_EQ(engine->setup_debug_start(0), c.started);
    std::vector<std::uint32_t> pads;
    for (const auto& served : core->served) {
        EXPECT_EQ(served.first, 0xFF200200u);
        pads.push_back(served.second);
    }
    EXPECT_EQ(pads, c.pads_served);
}

constexpr std::uint32_t vector = 0xFF200200u;
constexpr std::uint32_t nanomips_control = ctl::isa_on_debug | (1u << 11);

INSTANTIATE_TEST_SUITE_P(
    cases, ejtag_engine_entry,
    ::testing::Values(entry_case{{code_start}, 0, true, {}},
                      entry_case{{vector, code_start}, 0, true, {0}},
                      entry_case{{vector, vector, code_start}, 0, true, {0, 0}},
                      entry_case{{vector, vector, vector}, 0, false, {0, 0}},
                      entry_case{{vector, code_start}, nanomips_control, true, {0x90089008u}}));

TEST_F(ejtag_engine_test, a_core_not_taking_the_fix_up_jump_is_stuck) {
    for (int i = 0; i < 12; ++i) {
        core->accesses.push_back(fetch(0xFF200300u));
    }
    const auto error =
        failure_of<exceptions::command_error>([&] { engine->fix_up_start_address(0); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "Stuck fixing startup address, core not taking jump\n");
    EXPECT_EQ(core->served.size(), 10u);
}

TEST_F(ejtag_engine_test, a_vector_fetch_after_deret_ends_the_sequence) {
    core->accesses = {fetch(code_start), fetch(vector)};
    const std::vector<std::uint32_t> code{1, 2};
    engine->get_debug_context().set_code(code);
    engine->execute(0, 5, 0, false, true, true);
    EXPECT_EQ(core->served.size(), 1u);
    ASSERT_EQ(core->accesses.size(), 1u);
    EXPECT_EQ(core->accesses.front().address, vector);
}

// Whether the loop uses ALL scans, by "use all register", the chain's clock, its TAP count and
// latency.
struct scan_case {
    std::uint32_t mode;
    std::uint32_t clock;
    unsigned taps;
    bool high_latency;
    bool combined;
};

class ejtag_engine_scans : public ejtag_engine_test,
                           public ::testing::WithParamInterface<scan_case> {};

TEST_P(ejtag_engine_scans, choose_combined_or_plain) {
    const scan_case c = GetParam();
    settings.mips.use_all_register = c.mode;
    jtag_clock = c.clock;
    core->taps = c.taps;
    core->high_latency = c.high_latency;
    EXPECT_EQ(engine->use_combined_scans(), c.combined);
    core->accesses = {fetch(code_start), fetch(code_start + 4), fetch(code_start)};
    run({1, 2});
    EXPECT_EQ(core->served.size(), 2u);
    if (c.combined) {
        EXPECT_GT(core->all_scans, 0u);
        EXPECT_EQ(core->control_scans, 0u);
    } else {
        EXPECT_EQ(core->all_scans, 0u);
        EXPECT_GT(core->control_scans, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, ejtag_engine_scans,
    ::testing::Values(scan_case{0, 50000000, 1, true, false}, scan_case{1, 1000, 1, false, true},
                      scan_case{2, 250000, 1, false, true}, scan_case{2, 249999, 1, false, false},
                      scan_case{2, 125000, 2, false, true}, scan_case{2, 124999, 2, false, false},
                      scan_case{2, 1000, 3, false, true}, scan_case{2, 1000, 1, true, true}));

TEST_F(ejtag_engine_test, an_apb_core_never_uses_combined_scans) {
    table.rows[0].tap_type = tdd::tap_types::mips_mdh;
    settings.mips.use_all_register = 1;
    EXPECT_TRUE(engine->is_apb_attached());
    EXPECT_FALSE(engine->use_combined_scans());
}

// The access a fetch brings next (the store of a sw through $1, the fetch of a branch's delay
// slot) completed in the same call as the fetch: how the engine reads the captures of that call.
constexpr std::uint32_t sw_2_through_1 = 0xAC220000u; // sw $2, 0($1)
constexpr std::uint32_t sw_2_through_8 = 0xAD020000u; // sw $2, 0($8)
constexpr std::uint32_t debug_vector = 0xFF200200u;
constexpr std::uint32_t branch_back = 0x1000FFFFu;    // b .
constexpr std::uint32_t jump_through_8 = 0x01000008u; // jr $8
constexpr std::uint32_t addiu_2 = 0x24420001u;        // addiu $2, $2, 1
constexpr std::uint32_t mtc0_8_debug = 0x4088B800u;   // mtc0 $8, Debug
constexpr std::uint32_t lui_8 = 0x3C08FF20u;          // lui $8, 0xFF20
constexpr std::uint32_t ori_8 = 0x35080204u;          // ori $8, $8, 0x204

struct pairing_case {
    const char* name;
    std::uint32_t instruction;
    // Whether the code runs with $1 at the data region and the registers saved.
    bool data_region_code;
    bool offered;
    // The accesses after the first fetch.
    std::deque<access> after_fetch;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> served;
    std::vector<std::uint32_t> stores;
    unsigned calls;
    // Empty: the sequence ends well.
    std::string failure;
    // The code's second word.
    std::uint32_t second_word = 0;
};

std::ostream& operator<<(std::ostream& out, const pairing_case& c) {
    return out << c.name;
}

// The first word, then a NOP, fed.
const std::vector<std::pair<std::uint32_t, std::uint32_t>>
first_then_nop_served(std::uint32_t first) {
    return {{code_start, first}, {code_start + 4, 0u}};
}

// The first word, then the replay of its lost store (a branch to itself with the store in its
// delay slot), then the second word.
const std::vector<std::pair<std::uint32_t, std::uint32_t>>
replayed_store_served(std::uint32_t first, std::uint32_t second) {
    return {{code_start, first},
            {code_start + 4, branch_back},
            {code_start + 8, first},
            {code_start + 4, second}};
}

class ejtag_engine_pairing : public ejtag_engine_test,
                             public ::testing::WithParamInterface<pairing_case> {};

TEST_P(ejtag_engine_pairing, serves_what_the_captures_show) {
    const pairing_case& c = GetParam();
    settings.mips.use_all_register = 1;
    core->offers_fetch_and_clear = c.offered;
    core->accesses = c.after_fetch;
    core->accesses.push_front(fetch(code_start));
    std::optional<ejtag_mips::data_region_stores_scope> scope;
    if (c.data_region_code) {
        engine->begin_push_default_regs();
        scope.emplace(*engine);
    }
    const auto sequence = [&] { run({c.instruction, c.second_word}); };
    if (c.failure.empty()) {
        sequence();
        if (!c.stores.empty()) {
            EXPECT_EQ(engine->get_debug_context().data_word(0), c.stores.back());
        }
        // The next sequence's first fetch stays pending.
        ASSERT_EQ(core->accesses.size(), 1u);
        EXPECT_EQ(core->accesses.front().address, code_start);
    } else {
        const auto error = failure_of<exceptions::command_error>(sequence);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.text.rfind(c.failure, 0), 0u) << error.text;
    }
    // The first answers (the exception's own sequences follow them).
    ASSERT_GE(core->served.size(), c.served.size());
    core->served.resize(c.served.size());
    EXPECT_EQ(core->served, c.served);
    EXPECT_EQ(core->stores_taken, c.stores);
    EXPECT_EQ(core->fetch_and_clear_calls, c.calls);
}

const std::deque<access> delay_slot_then_back = {fetch(code_start + 4), fetch(code_start)};
const std::deque<access> store_then_back = {store(data_region, 7), fetch(code_start + 4),
                                            fetch(code_start)};

INSTANTIATE_TEST_SUITE_P(
    cases, ejtag_engine_pairing,
    ::testing::Values(
        // The clear meets the store and completes it: its value comes from the capture.
        pairing_case{"prompt",
                     sw_2_through_1,
                     true,
                     true,
                     store_then_back,
                     first_then_nop_served(sw_2_through_1),
                     {7},
                     1,
                     ""},
        pairing_case{"late_by_one",
                     sw_2_through_1,
                     true,
                     true,
                     {late(store(data_region, 7), 1), fetch(code_start + 4), fetch(code_start)},
                     first_then_nop_served(sw_2_through_1),
                     {7},
                     1,
                     ""},
        // The clear finds nothing: the store is polled for and acknowledged as usual.
        pairing_case{"late_by_three",
                     sw_2_through_1,
                     true,
                     true,
                     {late(store(data_region, 7), 3), fetch(code_start + 4), fetch(code_start)},
                     first_then_nop_served(sw_2_through_1),
                     {7},
                     1,
                     ""},
        // The clear meets the vector's fetch instead and feeds it the NOP the debug-mode start
        // feeds there; the exception is then handled as always (here its reads find no core).
        pairing_case{"exception",
                     sw_2_through_1,
                     true,
                     true,
                     {fetch(debug_vector), fetch(code_start)},
                     {{code_start, sw_2_through_1}, {debug_vector, 0u}},
                     {},
                     1,
                     "Timeout waiting for PrACC"},
        // A store that arrived between the clear's capture and its update: its value is lost,
        // so the pending fetch is fed a branch to itself with the store in its delay slot, and
        // the store is served again; the run then goes on one access per wait.
        pairing_case{"unseen_store",
                     sw_2_through_1,
                     true,
                     true,
                     {unseen(store(data_region, 7)), fetch(code_start + 4), fetch(code_start + 8),
                      store(data_region, 7), fetch(code_start + 4), fetch(code_start)},
                     replayed_store_served(sw_2_through_1, 0u),
                     {7, 7},
                     1,
                     ""},
        // The same with the next fetch late: the polls that follow find it instead of the store.
        pairing_case{"unseen_store_then_late_fetch",
                     sw_2_through_1,
                     true,
                     true,
                     {unseen(store(data_region, 7)), late(fetch(code_start + 4), 2),
                      fetch(code_start + 8), store(data_region, 7), fetch(code_start + 4),
                      fetch(code_start)},
                     replayed_store_served(sw_2_through_1, 0u),
                     {7, 7},
                     1,
                     ""},
        // After such a race the next store is not paired: one blind clear in all.
        pairing_case{"unseen_store_then_stepwise",
                     sw_2_through_1,
                     true,
                     true,
                     {unseen(store(data_region, 7)), fetch(code_start + 4), fetch(code_start + 8),
                      store(data_region, 7), fetch(code_start + 4), store(data_region, 9),
                      fetch(code_start)},
                     replayed_store_served(sw_2_through_1, sw_2_through_1),
                     {7, 7, 9},
                     1,
                     "",
                     sw_2_through_1},
        // The core does not take the branch fed to replay the store: the sequence fails.
        pairing_case{"unseen_store_replay_refused",
                     sw_2_through_1,
                     true,
                     true,
                     {unseen(store(data_region, 7)), fetch(code_start + 4), fetch(code_start)},
                     {{code_start, sw_2_through_1}, {code_start + 4, branch_back}},
                     {7},
                     1,
                     "A processor access was completed without being seen"},
        // One access per wait where the store may not reach the probe or the call is missing.
        pairing_case{"other_base",
                     sw_2_through_8,
                     true,
                     true,
                     store_then_back,
                     first_then_nop_served(sw_2_through_8),
                     {7},
                     0,
                     ""},
        pairing_case{"other_code",
                     sw_2_through_1,
                     false,
                     true,
                     store_then_back,
                     first_then_nop_served(sw_2_through_1),
                     {7},
                     0,
                     ""},
        pairing_case{"not_offered",
                     sw_2_through_1,
                     true,
                     false,
                     store_then_back,
                     first_then_nop_served(sw_2_through_1),
                     {7},
                     0,
                     ""},
        // A NOP in a branch's delay slot: the clear feeds it its word, however late it shows.
        pairing_case{"delay_slot",
                     branch_back,
                     false,
                     true,
                     delay_slot_then_back,
                     first_then_nop_served(branch_back),
                     {},
                     1,
                     ""},
        pairing_case{"jump_delay_slot",
                     jump_through_8,
                     false,
                     true,
                     delay_slot_then_back,
                     first_then_nop_served(jump_through_8),
                     {},
                     1,
                     ""},
        pairing_case{"late_delay_slot",
                     branch_back,
                     false,
                     true,
                     {late(fetch(code_start + 4), 3), fetch(code_start)},
                     first_then_nop_served(branch_back),
                     {},
                     1,
                     ""},
        // The delay slot's fetch arrived between the clear's capture and its update: it got
        // its NOP from the clear and the run goes on from the branch's target.
        pairing_case{"unseen_delay_slot",
                     branch_back,
                     false,
                     true,
                     {unseen(fetch(code_start + 4)), fetch(code_start)},
                     first_then_nop_served(branch_back),
                     {},
                     1,
                     ""},
        // The save code's write of Debug in the closing branch's delay slot goes the same way,
        // the clear feeding it that word: on time, late or unseen.
        pairing_case{"debug_write_in_delay_slot",
                     branch_back,
                     false,
                     true,
                     delay_slot_then_back,
                     {{code_start, branch_back}, {code_start + 4, mtc0_8_debug}},
                     {},
                     1,
                     "",
                     mtc0_8_debug},
        pairing_case{"late_debug_write_in_delay_slot",
                     branch_back,
                     false,
                     true,
                     {late(fetch(code_start + 4), 3), fetch(code_start)},
                     {{code_start, branch_back}, {code_start + 4, mtc0_8_debug}},
                     {},
                     1,
                     "",
                     mtc0_8_debug},
        pairing_case{"unseen_debug_write_in_delay_slot",
                     branch_back,
                     false,
                     true,
                     {unseen(fetch(code_start + 4)), fetch(code_start)},
                     {{code_start, branch_back}, {code_start + 4, mtc0_8_debug}},
                     {},
                     1,
                     "",
                     mtc0_8_debug},
        // Unlike a NOP, that word is no word for the debug vector's fetch: a clear that met one
        // fails the sequence instead of letting the handler go on.
        pairing_case{"debug_write_meets_the_vector",
                     branch_back,
                     false,
                     true,
                     {fetch(debug_vector), fetch(code_start)},
                     {{code_start, branch_back}, {debug_vector, mtc0_8_debug}},
                     {},
                     1,
                     "A processor access was completed without being seen",
                     mtc0_8_debug},
        // After a LUI or an ORI the core can only fetch the next word: the clear feeds it that
        // word, on time, late or unseen; a fetch anywhere else fails the sequence.
        pairing_case{"next_word",
                     lui_8,
                     false,
                     true,
                     {fetch(code_start + 4), fetch(code_start + 8), fetch(code_start)},
                     {{code_start, lui_8}, {code_start + 4, ori_8}, {code_start + 8, 0u}},
                     {},
                     1,
                     "",
                     ori_8},
        pairing_case{"late_next_word",
                     ori_8,
                     false,
                     true,
                     {late(fetch(code_start + 4), 3), fetch(code_start + 8), fetch(code_start)},
                     {{code_start, ori_8}, {code_start + 4, lui_8}, {code_start + 8, 0u}},
                     {},
                     1,
                     "",
                     lui_8},
        pairing_case{"unseen_next_word",
                     lui_8,
                     false,
                     true,
                     {unseen(fetch(code_start + 4)), fetch(code_start + 8), fetch(code_start)},
                     {{code_start, lui_8}, {code_start + 4, ori_8}, {code_start + 8, 0u}},
                     {},
                     1,
                     "",
                     ori_8},
        pairing_case{"next_word_elsewhere",
                     lui_8,
                     false,
                     true,
                     {fetch(code_start + 8), fetch(code_start)},
                     {{code_start, lui_8}, {code_start + 8, ori_8}},
                     {},
                     1,
                     "A processor access was completed without being seen",
                     ori_8},
        pairing_case{"next_word_meets_the_vector",
                     lui_8,
                     false,
                     true,
                     {fetch(debug_vector), fetch(code_start)},
                     {{code_start, lui_8}, {debug_vector, ori_8}},
                     {},
                     1,
                     "A processor access was completed without being seen",
                     ori_8},
        // Any other word there is fed by the stepwise path.
        pairing_case{"busy_delay_slot",
                     branch_back,
                     false,
                     true,
                     delay_slot_then_back,
                     {{code_start, branch_back}, {code_start + 4, addiu_2}},
                     {},
                     0,
                     "",
                     addiu_2},
        // A fetch elsewhere got the NOP meant for the delay slot: the sequence fails.
        pairing_case{"fetch_elsewhere",
                     branch_back,
                     false,
                     true,
                     {fetch(code_start + 8), fetch(code_start)},
                     {{code_start, branch_back}, {code_start + 8, 0u}},
                     {},
                     1,
                     "A processor access was completed without being seen"}),
    [](const ::testing::TestParamInfo<pairing_case>& info) { return info.param.name; });

// The fast transfers on the simulated board, whose EJTAG TAP can hold each processor access
// back for a number of captures (a core slower than its probe), with queued scans and without.

// Counts the waits for a reply: every call into the TAP is one, however many scans it carries.
class reply_counter : public tap_adaptor {
public:
    using tap_adaptor::tap_adaptor;

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        ++waits;
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
    }
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override {
        ++waits;
        tap_adaptor::ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
    }
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override {
        ++waits;
        tap_adaptor::scan_list(position, scans);
    }

    std::uint64_t waits = 0;
};

constexpr std::uint32_t board_scratch = 0x80810000u;
constexpr std::uint32_t board_monitor = 0x80F00000u;
// kseg1 over kseg0: the same words, uncached.
constexpr std::uint32_t uncached = 0x20000000u;
constexpr std::uint32_t board_words = 200;

// The core as a test on the board left it.
struct core_left_behind {
    std::vector<std::uint32_t> gprs;
    std::uint32_t pc = 0;
    std::uint32_t depc = 0;
    std::uint32_t debug = 0;
    bool in_debug_mode = false;
};

core_left_behind left_behind(ejtag_board::harness& board) {
    core_left_behind core;
    board.core().with_core([&core](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
        for (unsigned r = 0; r < 32; ++r) {
            core.gprs.push_back(cpu.gpr(r));
        }
    });
    core.pc = board.cpu_pc();
    core.depc = board.depc();
    core.debug = board.debug_register();
    core.in_debug_mode = board.in_debug_mode();
    return core;
}

void expect_same_core(const core_left_behind& queued, const core_left_behind& stepwise) {
    EXPECT_EQ(queued.gprs, stepwise.gprs);
    EXPECT_EQ(queued.pc, stepwise.pc);
    EXPECT_EQ(queued.depc, stepwise.depc);
    EXPECT_EQ(queued.debug, stepwise.debug);
    EXPECT_TRUE(queued.in_debug_mode);
    EXPECT_TRUE(stepwise.in_debug_mode);
}

// Cases on the board, failing with the reason where the board programs were not built.
template <typename Case>
class board_cases : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built (no MIPS cross compiler)";
        }
    }
};

// What a fast write and read back left behind, and what they cost.
struct transfer_outcome {
    std::vector<std::uint32_t> memory;
    std::vector<std::uint32_t> read;
    core_left_behind core;
    std::uint64_t write_waits = 0;
    std::uint64_t read_waits = 0;
    // Config after the transfers as the engine reads it, and as the CPU holds it.
    std::uint32_t config_read = 0;
    std::uint32_t config_held = 0;
};

std::vector<std::uint32_t> board_pattern() {
    std::vector<std::uint32_t> words(board_words);
    for (std::uint32_t i = 0; i < board_words; ++i) {
        words[i] = i % 5 == 2 ? 0u : 0x9E3779B9u * (i + 3);
    }
    return words;
}

struct late_core_case {
    xq_testing::cpu_byte_order order;
    unsigned pracc_delay;
    bool lock_monitor = true;
};

transfer_outcome transfer_on_board(const late_core_case& c, bool queued) {
    xq_testing::mips_core_config config = ejtag_board::board_config(c.order);
    config.tap.pracc_delay = c.pracc_delay;
    std::shared_ptr<reply_counter> counter;
    ejtag_board::harness board(config, [&counter](std::shared_ptr<tap> inner) {
        counter = std::make_shared<reply_counter>(std::move(inner));
        return counter;
    });
    board.settings().ejtag.queued_scans = queued;
    board.settings().mips.fast_monitor_address = board_monitor;
    board.settings().ejtag.lock_monitor_in_cache = c.lock_monitor;
    transfer_outcome outcome;
    if (!board.halt()) {
        ADD_FAILURE() << "the core did not halt";
        return outcome;
    }
    const std::vector<std::uint32_t> words = board_pattern();
    const address_record first(board_scratch, ejtag_addressing::size_32);
    const address_record end(board_scratch + 4 * board_words, ejtag_addressing::size_32);
    std::uint64_t before = counter->waits;
    EXPECT_TRUE(board.engine().fast_mode_write(0, first, end, words.data()));
    outcome.write_waits = counter->waits - before;
    outcome.read.assign(board_words, 0x5A5A5A5Au);
    before = counter->waits;
    EXPECT_TRUE(board.engine().fast_mode_read(0, first, end, outcome.read.data()));
    outcome.read_waits = counter->waits - before;
    for (std::uint32_t i = 0; i < board_words; ++i) {
        outcome.memory.push_back(board.memory_word(board_scratch + 4 * i).value_or(0xDEADBEEFu));
    }
    outcome.core = left_behind(board);
    outcome.config_read = board.engine().read_register(0, register_index::config).to_uint32();
    outcome.config_held =
        board.core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.read_cp0(16, 0).value_or(0);
        });
    return outcome;
}

using queued_fast_transfers = board_cases<late_core_case>;

// Queued or word by word, on a prompt core or a late one: the same memory, the same words read
// back and the same core state; queuing saves about a wait per word on a prompt core and still
// gets everything right, at more waits, on a late one.
TEST_P(queued_fast_transfers, match_the_stepwise_transfers) {
    const late_core_case c = GetParam();
    const transfer_outcome stepwise = transfer_on_board(c, false);
    const transfer_outcome queued = transfer_on_board(c, true);
    const std::vector<std::uint32_t> words = board_pattern();
    EXPECT_EQ(stepwise.memory, words);
    EXPECT_EQ(stepwise.read, words);
    EXPECT_EQ(queued.memory, words);
    EXPECT_EQ(queued.read, words);
    expect_same_core(queued.core, stepwise.core);
    // The monitor's change of kseg0's cache mode is undone, and a read of Config says so.
    EXPECT_EQ(queued.config_read, queued.config_held);
    EXPECT_EQ(stepwise.config_read, stepwise.config_held);
    EXPECT_EQ(queued.config_held, stepwise.config_held);
    if (c.pracc_delay == 0) {
        EXPECT_LE(queued.write_waits + board_words - 8, stepwise.write_waits);
        EXPECT_LE(queued.read_waits + board_words - 8, stepwise.read_waits);
    } else {
        const transfer_outcome prompt = transfer_on_board({c.order, 0, c.lock_monitor}, true);
        EXPECT_GT(queued.write_waits, prompt.write_waits);
        EXPECT_GT(queued.read_waits, prompt.read_waits);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, queued_fast_transfers,
                         ::testing::Values(late_core_case{xq_testing::cpu_byte_order::big, 0},
                                           late_core_case{xq_testing::cpu_byte_order::little, 0},
                                           late_core_case{xq_testing::cpu_byte_order::big, 1},
                                           late_core_case{xq_testing::cpu_byte_order::little, 3},
                                           late_core_case{xq_testing::cpu_byte_order::big, 2,
                                                          false}));

// Register reads on the board, where the store of each register's sw may be completed in the
// same wait as its fetch, on a prompt core, a late one, one late now and then and one whose
// accesses may arrive between a scan's capture and its update.

struct late_registers_case {
    xq_testing::cpu_byte_order order;
    unsigned pracc_delay;
    // Every this many accesses one is late 2 * pracc_delay + 1 captures (0: none).
    unsigned pracc_spike;
    // Every this many accesses one arrives between a capture and its update (0: none).
    unsigned pracc_between = 0;
};

// What a halt and two reads of a register list (a GPR written between them) gave and left.
struct registers_outcome {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> second;
    core_left_behind core;
    std::uint64_t halt_waits = 0;
    std::uint64_t read_waits = 0;
    // The second read's, which the write before it makes read every register by code.
    std::uint64_t second_waits = 0;
};

// All GPRs, HI, LO, the PC and CP0 registers, the list a debugger asks for at a halt.
std::vector<comms::register_entry> debugger_list() {
    std::vector<comms::register_entry> list;
    for (std::uint32_t r = 0; r < 32; ++r) {
        list.push_back({r, 4});
    }
    for (std::uint32_t index :
         {register_index::hi, register_index::lo, register_index::pc, register_index::status,
          register_index::cause, register_index::config, register_index::debug,
          register_index::depc}) {
        list.push_back({index, 4});
    }
    return list;
}

// A board whose core is late as given, its waits counted, queued or not, with ALL scans as over
// the socket TAP and the FTDI probe.
struct counted_board {
    std::shared_ptr<reply_counter> counter;
    std::unique_ptr<ejtag_board::harness> board;
};

counted_board late_board(xq_testing::cpu_byte_order order, unsigned pracc_delay,
                         unsigned pracc_spike, unsigned pracc_between, bool queued) {
    xq_testing::mips_core_config config = ejtag_board::board_config(order);
    config.tap.pracc_delay = pracc_delay;
    config.tap.pracc_spike = pracc_spike;
    config.tap.pracc_between = pracc_between;
    counted_board made;
    made.board =
        std::make_unique<ejtag_board::harness>(config, [&made](std::shared_ptr<tap> inner) {
            made.counter = std::make_shared<reply_counter>(std::move(inner));
            return made.counter;
        });
    made.board->settings().ejtag.queued_scans = queued;
    made.board->settings().mips.use_all_register = 1;
    return made;
}

registers_outcome registers_on_board(const late_registers_case& c, bool queued) {
    const counted_board made =
        late_board(c.order, c.pracc_delay, c.pracc_spike, c.pracc_between, queued);
    ejtag_board::harness& board = *made.board;
    const std::shared_ptr<reply_counter>& counter = made.counter;
    registers_outcome outcome;
    if (!board.halt()) {
        ADD_FAILURE() << "the core did not halt";
        return outcome;
    }
    outcome.halt_waits = counter->waits;
    const std::vector<comms::register_entry> list = debugger_list();
    outcome.first.assign(list.size(), 0xA5A5A5A5u);
    std::uint64_t before = counter->waits;
    board.engine().read_regs(0, register_run{list.data(), list.size(), outcome.first.data()});
    outcome.read_waits = counter->waits - before;
    std::uint32_t written = 0x600DF00Du;
    const comms::register_entry t3{11, 4};
    board.engine().write_regs(0, register_run{&t3, 1, &written});
    outcome.second.assign(list.size(), 0x5A5A5A5Au);
    before = counter->waits;
    board.engine().read_regs(0, register_run{list.data(), list.size(), outcome.second.data()});
    outcome.second_waits = counter->waits - before;
    outcome.core = left_behind(board);
    return outcome;
}

using stores_with_their_fetch = board_cases<late_registers_case>;

// With the stores completed alongside their fetches or one access per wait, on any core: the
// same values, the same core left behind, the GPRs as the CPU holds them; a prompt core is
// halted and read in about one wait less per stored register.
TEST_P(stores_with_their_fetch, give_what_the_stepwise_path_gives) {
    const late_registers_case c = GetParam();
    const registers_outcome stepwise = registers_on_board(c, false);
    const registers_outcome queued = registers_on_board(c, true);
    ASSERT_EQ(queued.core.gprs.size(), 32u);
    EXPECT_EQ(queued.first, stepwise.first);
    EXPECT_EQ(queued.second, stepwise.second);
    expect_same_core(queued.core, stepwise.core);
    // $1, $8 and $9 hold the debug code's values; the program's are read from the save area.
    for (std::size_t r : {2, 3, 4, 5, 6, 7, 10, 11, 12, 16, 20, 24, 28, 29, 31}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(queued.second[r], queued.core.gprs[r]);
    }
    EXPECT_EQ(queued.second[11], 0x600DF00Du);
    EXPECT_EQ(queued.first[debugger_list().size() - 1], queued.core.depc);
    if (c.pracc_delay == 0 && c.pracc_spike == 0 && c.pracc_between == 0) {
        // The halt's save code stores the GPRs for the first read of them, the other saves 7
        // words; the list's read stores the rest.
        const std::uint64_t queued_total = queued.halt_waits + queued.read_waits;
        const std::uint64_t stepwise_total = stepwise.halt_waits + stepwise.read_waits;
        EXPECT_LE(queued.halt_waits + 30, stepwise.halt_waits);
        // The sw run that stores the GPRs goes as one queue of scans, waited for once.
        EXPECT_LE(queued_total + 110, stepwise_total);
        // The CP0 reads and stores go queued too: halt and list in a sixth of the waits, the
        // halt's save (but the writes of $1 and Debug) in a few queues, the rest of the list in
        // a third.
        EXPECT_LE(queued_total * 6, stepwise_total);
        EXPECT_LE(queued.halt_waits * 2, stepwise.halt_waits);
        EXPECT_LE(queued.read_waits * 3, stepwise.read_waits);
    } else {
        // The first read runs no code (the save code stored what the list holds); the second
        // does, and waits longer for a late core.
        const registers_outcome prompt = registers_on_board({c.order, 0, 0}, true);
        EXPECT_GE(queued.read_waits, prompt.read_waits);
        EXPECT_GT(queued.second_waits, prompt.second_waits);
    }
}

using kept_gprs = board_cases<xq_testing::cpu_byte_order>;

// The GPRs that the halt's save code stored answer the first read of them without a scan, but
// never after a write or a run: each read gives what the CPU holds.
TEST_P(kept_gprs, answer_the_first_read_and_never_outlive_a_write_or_a_run) {
    std::shared_ptr<reply_counter> counter;
    ejtag_board::harness board(ejtag_board::board_config(GetParam()),
                               [&counter](std::shared_ptr<tap> inner) {
                                   counter = std::make_shared<reply_counter>(std::move(inner));
                                   return counter;
                               });
    board.settings().ejtag.queued_scans = true;
    board.settings().mips.use_all_register = 1;
    std::vector<comms::register_entry> list;
    for (std::uint32_t r = 0; r < 32; ++r) {
        list.push_back({r, 4});
    }
    // Reads the list, with the waits it cost, and checks it against the CPU (but $1, $8 and
    // $9, which hold the debug code's values there).
    const auto read_and_check = [&](const char* when, std::uint64_t& waits) {
        SCOPED_TRACE(when);
        std::vector<std::uint32_t> values(list.size(), 0xA5A5A5A5u);
        const std::uint64_t before = counter->waits;
        board.engine().read_regs(0, register_run{list.data(), list.size(), values.data()});
        waits = counter->waits - before;
        const core_left_behind core = left_behind(board);
        for (std::uint32_t r = 2; r < 32; ++r) {
            if (r != 8 && r != 9) {
                EXPECT_EQ(values[r], core.gprs[r]) << "$" << r;
            }
        }
        return values;
    };
    ASSERT_TRUE(board.halt());
    std::uint64_t waits = 0;
    read_and_check("first read after the halt", waits);
    EXPECT_EQ(waits, 0u);

    std::uint32_t written = 0x600DF00Du;
    const comms::register_entry t4{12, 4};
    board.engine().write_regs(0, register_run{&t4, 1, &written});
    EXPECT_EQ(read_and_check("after a write", waits)[12], written);
    EXPECT_GT(waits, 0u);

    // The program runs, a register changes meanwhile, and the core is halted again.
    board.engine().do_on_resume(0);
    ASSERT_TRUE(board.engine().exit_debug(0, true));
    board.core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
        cpu.set_gpr(20, 0x1234ABCDu);
    });
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(read_and_check("after a run", waits)[20], 0x1234ABCDu);
    EXPECT_EQ(waits, 0u);
}

// HI, LO, Status, Cause, EPC and BadVAddr, which the save code stores beside the GPRs, answer
// the first reads without a scan and go on doing so through reads and a write of Debug alone
// (a step's), but never after a write of another register: each read gives what the CPU holds.
TEST_P(kept_gprs, registers_saved_beside_them_last_until_code_may_change_them) {
    const counted_board made = late_board(GetParam(), 0, 0, 0, true);
    ejtag_board::harness& board = *made.board;
    const std::shared_ptr<reply_counter>& counter = made.counter;
    struct saved_register {
        std::uint32_t index;
        // The CPU's CP0 register and select; hi and lo have none.
        int cp0;
        unsigned select;
    };
    const saved_register saved[] = {{64, -1, 0}, {65, -1, 1}, {84, 12, 0},
                                    {85, 13, 0}, {86, 14, 0}, {80, 8, 0}};
    std::vector<comms::register_entry> list;
    for (const saved_register& r : saved) {
        list.push_back({r.index, 4});
    }
    const auto read = [&](std::vector<comms::register_entry> entries, std::uint64_t& waits) {
        std::vector<std::uint32_t> values(entries.size(), 0xA5A5A5A5u);
        const std::uint64_t before = counter->waits;
        board.engine().read_regs(0, register_run{entries.data(), entries.size(), values.data()});
        waits = counter->waits - before;
        return values;
    };
    const auto read_and_check = [&](const char* when, std::uint64_t& waits) {
        SCOPED_TRACE(when);
        const std::vector<std::uint32_t> values = read(list, waits);
        board.core().with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const saved_register& r = saved[i];
                const std::uint32_t held =
                    r.cp0 < 0 ? (r.select == 0 ? cpu.hi() : cpu.lo())
                              : cpu.read_cp0(static_cast<unsigned>(r.cp0), r.select).value_or(0);
                EXPECT_EQ(values[i], held) << "register " << r.index;
            }
        });
    };
    ASSERT_TRUE(board.halt());
    std::uint64_t waits = 0;
    read_and_check("first read after the halt", waits);
    EXPECT_EQ(waits, 0u);

    // A read that runs code (PRId), and a write of Debug with the value it holds.
    std::vector<std::uint32_t> debug = read({{95, 4}}, waits);
    read({{87, 4}}, waits);
    EXPECT_GT(waits, 0u);
    const comms::register_entry debug_entry{95, 4};
    board.engine().write_regs(0, register_run{&debug_entry, 1, debug.data()});
    read_and_check("after a read and a write of Debug", waits);
    EXPECT_EQ(waits, 0u);

    std::uint32_t written = 0x600DF00Du;
    const comms::register_entry t4{12, 4};
    board.engine().write_regs(0, register_run{&t4, 1, &written});
    read_and_check("after a write of another register", waits);
    EXPECT_GT(waits, 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, kept_gprs,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

INSTANTIATE_TEST_SUITE_P(
    cases, stores_with_their_fetch,
    ::testing::Values(late_registers_case{xq_testing::cpu_byte_order::big, 0, 0},
                      late_registers_case{xq_testing::cpu_byte_order::little, 0, 0},
                      late_registers_case{xq_testing::cpu_byte_order::big, 1, 0},
                      late_registers_case{xq_testing::cpu_byte_order::little, 2, 0},
                      late_registers_case{xq_testing::cpu_byte_order::big, 3, 0},
                      late_registers_case{xq_testing::cpu_byte_order::little, 0, 2},
                      late_registers_case{xq_testing::cpu_byte_order::big, 0, 3},
                      late_registers_case{xq_testing::cpu_byte_order::little, 1, 4},
                      late_registers_case{xq_testing::cpu_byte_order::big, 2, 5},
                      late_registers_case{xq_testing::cpu_byte_order::little, 3, 7},
                      // Slow cores: accesses arriving between a scan's capture and its update
                      // (late by one capture, the clear after a fetch meets them).
                      late_registers_case{xq_testing::cpu_byte_order::big, 0, 0, 1},
                      late_registers_case{xq_testing::cpu_byte_order::little, 1, 0, 1},
                      late_registers_case{xq_testing::cpu_byte_order::big, 1, 0, 2},
                      late_registers_case{xq_testing::cpu_byte_order::little, 1, 0, 3},
                      late_registers_case{xq_testing::cpu_byte_order::big, 1, 0, 11},
                      late_registers_case{xq_testing::cpu_byte_order::little, 2, 4, 7}));

// Loading the fast monitor, the first fast transfer after a halt: its reads, writes and cache
// operations on the monitor's own words go queued. Each row is a core and the rule it checks.

struct monitor_load_case {
    const char* name;
    xq_testing::cpu_byte_order order;
    unsigned pracc_delay;
    unsigned pracc_spike;
    unsigned pracc_between;
    bool lock_monitor;
    // Waits the loading may cost on a prompt core, above a transfer with the monitor loaded (0: a
    // late core, where only the results are compared).
    std::uint64_t most_load_waits;
};

// What two fast writes and a read back left behind: the first loads the monitor.
struct monitor_load_outcome {
    std::vector<std::uint32_t> memory;
    std::vector<std::uint32_t> monitor_memory;
    std::vector<std::uint32_t> read;
    core_left_behind core;
    std::uint32_t config = 0;
    std::uint64_t load_waits = 0;
};

std::vector<std::uint32_t> monitor_memory_of(ejtag_board::harness& board) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < 16; ++i) {
        words.push_back(board.memory_word(board_monitor + 4 * i).value_or(0xDEADBEEFu));
    }
    return words;
}

monitor_load_outcome load_on_board(const monitor_load_case& c, bool queued) {
    const counted_board made =
        late_board(c.order, c.pracc_delay, c.pracc_spike, c.pracc_between, queued);
    ejtag_board::harness& board = *made.board;
    const std::shared_ptr<reply_counter>& counter = made.counter;
    board.settings().mips.fast_monitor_address = board_monitor;
    board.settings().ejtag.lock_monitor_in_cache = c.lock_monitor;
    monitor_load_outcome outcome;
    if (!board.halt()) {
        ADD_FAILURE() << "the core did not halt";
        return outcome;
    }
    // The words the monitor displaces, which memory must hold again once it is locked or gone.
    std::vector<std::uint32_t> displaced(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        displaced[i] = 0x600D0000u + i;
    }
    board.engine().block_write32(0, address_record(board_monitor, ejtag_addressing::size_32),
                                 displaced.data(), 16, true);
    const std::vector<std::uint32_t> words = board_pattern();
    const address_record first(board_scratch, ejtag_addressing::size_32);
    const address_record end(board_scratch + 4 * board_words, ejtag_addressing::size_32);
    std::uint64_t before = counter->waits;
    EXPECT_TRUE(board.engine().fast_mode_write(0, first, end, words.data()));
    const std::uint64_t loading = counter->waits - before;
    before = counter->waits;
    EXPECT_TRUE(board.engine().fast_mode_write(0, first, end, words.data()));
    outcome.load_waits = loading - (counter->waits - before);
    outcome.read.assign(board_words, 0x5A5A5A5Au);
    EXPECT_TRUE(board.engine().fast_mode_read(0, first, end, outcome.read.data()));
    for (std::uint32_t i = 0; i < board_words; ++i) {
        outcome.memory.push_back(board.memory_word(board_scratch + 4 * i).value_or(0xDEADBEEFu));
    }
    // Taken out again, the monitor leaves memory as it found it.
    board.engine().restore_fast_stub_ram(0);
    outcome.monitor_memory = monitor_memory_of(board);
    EXPECT_EQ(outcome.monitor_memory, displaced);
    outcome.core = left_behind(board);
    outcome.config =
        board.core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.read_cp0(16, 0).value_or(0);
        });
    return outcome;
}

class monitor_loading : public board_cases<monitor_load_case> {};

TEST_P(monitor_loading, goes_queued_and_leaves_what_the_stepwise_loading_leaves) {
    const monitor_load_case c = GetParam();
    const monitor_load_outcome stepwise = load_on_board(c, false);
    const monitor_load_outcome queued = load_on_board(c, true);
    const std::vector<std::uint32_t> words = board_pattern();
    EXPECT_EQ(queued.memory, words);
    EXPECT_EQ(queued.read, words);
    EXPECT_EQ(stepwise.memory, words);
    EXPECT_EQ(queued.monitor_memory, stepwise.monitor_memory);
    expect_same_core(queued.core, stepwise.core);
    EXPECT_EQ(queued.config, stepwise.config);
    // A late core only costs more waits, queued or not.
    if (c.most_load_waits != 0) {
        EXPECT_LE(queued.load_waits, c.most_load_waits);
        EXPECT_GT(stepwise.load_waits, 4 * c.most_load_waits);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, monitor_loading,
    ::testing::Values(
        // On time: the monitor's words are read, written, cleaned, locked and checked in a few
        // queues each.
        monitor_load_case{"prompt_big", xq_testing::cpu_byte_order::big, 0, 0, 0, true, 90},
        monitor_load_case{"prompt_little", xq_testing::cpu_byte_order::little, 0, 0, 0, true, 90},
        // Left in memory: read, written and checked.
        monitor_load_case{"prompt_in_memory", xq_testing::cpu_byte_order::big, 0, 0, 0, false, 40},
        // Late: runs that meet a late access fall back and run again from their rewind points.
        monitor_load_case{"late", xq_testing::cpu_byte_order::big, 2, 0, 0, true, 0},
        monitor_load_case{"late_now_and_then", xq_testing::cpu_byte_order::little, 0, 3, 0, true,
                          0},
        // Accesses between a scan's capture and its update: the constants the core took unseen
        // are forgotten.
        monitor_load_case{"between_scans", xq_testing::cpu_byte_order::big, 1, 0, 2, true, 0},
        monitor_load_case{"between_scans_in_memory", xq_testing::cpu_byte_order::little, 0, 0, 1,
                          false, 0}),
    [](const ::testing::TestParamInfo<monitor_load_case>& info) { return info.param.name; });

// A block read of uncached memory goes queued only within the words it is given (the monitor's,
// through kseg1); the loads of other words, however near, are refused from the queue and served
// one access per wait, with the same words. (A block of cached memory is its own window.)
TEST_P(queued_fast_transfers, reach_only_the_memory_they_are_given) {
    const late_core_case c = GetParam();
    const counted_board made = late_board(c.order, c.pracc_delay, 0, 0, true);
    ejtag_board::harness& board = *made.board;
    const std::shared_ptr<reply_counter>& counter = made.counter;
    ASSERT_TRUE(board.halt());
    const auto read_at = [&](std::uint32_t at, std::uint64_t& waits) {
        std::vector<std::uint32_t> words(16, 0xA5A5A5A5u);
        const std::uint64_t before = counter->waits;
        board.engine().block_read32(0, address_record(at, ejtag_addressing::size_32), words.data(),
                                    16);
        waits = counter->waits - before;
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(words[i], board.memory_word(at + 4 * i).value_or(0xDEADBEEFu)) << i;
        }
    };
    const std::uint32_t monitor = board_monitor | uncached;
    std::uint64_t unscoped = 0;
    read_at(monitor, unscoped);
    const ejtag_mips::queued_ram_scope ram(board.engine(), monitor, monitor + 64);
    std::uint64_t inside = 0;
    read_at(monitor, inside);
    // The word before the monitor's: that one load alone goes one access per wait.
    std::uint64_t straddling = 0;
    read_at(monitor - 4, straddling);
    // Only the constant of the way back may go queued with the other words (a few waits less;
    // a queued read would take a fraction of them).
    for (const std::uint32_t outside : {monitor + 64, board_scratch | uncached}) {
        SCOPED_TRACE(outside);
        std::uint64_t waits = 0;
        read_at(outside, waits);
        // The queued constant may also let a queued scan capture a store, which saves the DATA
        // scan a poll that finds the store needs.
        EXPECT_GE(waits + 3, unscoped);
    }
    // A late core has the runs fall back to one access per wait.
    if (c.pracc_delay == 0) {
        EXPECT_LE(inside * 4, unscoped);
        EXPECT_GT(straddling, inside);
        EXPECT_LT(straddling, unscoped);
    }
}

} // namespace
