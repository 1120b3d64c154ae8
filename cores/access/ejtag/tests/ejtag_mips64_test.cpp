// The 64-bit engine's service loop against a scripted core: the accesses the board's core does
// not make (sub-word and misaligned ones, a core stalled outside the debug segment), the byte
// lanes of each access size in both byte orders, and the byte order read from the DCR. The
// engine's sequences on a real core are the board tests' (ejtag64_engine_board_test).

#include "cores/access/ejtag/ejtag_mips64.h"

#include "cores/access/tests/support/null_ejtag_regs.h"
#include "cores/access/tests/support/stepping_clock.h"
#include "foundation/base/exceptions.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using session_test::failure_of;
namespace ctl = ejtag_control_bits;

constexpr std::uint32_t code_start = 0xFF200210u;
constexpr std::uint32_t data_region = 0xFF280000u;
constexpr std::uint32_t dcr_enm = 1u << 29;

// One processor access: Psz, the Address register (with the low bits the core shows), and for
// a store the Data register.
struct access {
    std::uint32_t psz = 2;
    std::uint32_t address = 0;
    bool store = false;
    std::uint64_t data = 0;
};

access fetch(std::uint32_t address) {
    return {2, address, false, 0};
}

class scripted_core64 : public access_testing::null_ejtag_regs {
public:
    std::deque<access> accesses;
    // The Data register the engine wrote for each fetch or load it completed.
    std::vector<std::uint64_t> served;
    std::uint64_t data_register = 0;

    // Reads of CONTROL that find the next access not there yet, after each acknowledgement
    // (the acknowledgement's own read included).
    unsigned lateness = 0;
    // With no access left the core is out of debug mode (it took a DERET).
    bool leaves_debug_mode = false;
    // Reset occurred: shown from the read after this many acknowledgements on (none when 0).
    unsigned reset_after = 0;
    unsigned acknowledgements = 0;
    // Reads of CONTROL on their own (not within an acknowledgement).
    unsigned polls = 0;
    // Every value written to CONTROL.
    std::vector<std::uint32_t> written_controls;

    std::uint32_t read_ecr(std::uint32_t thread) override {
        ++polls;
        return control_now(thread);
    }
    std::uint32_t control_now(std::uint32_t) {
        std::uint32_t value = ctl::prob_en | ctl::prob_trap | ctl::dm;
        if (reset_after != 0 && acknowledgements >= reset_after) {
            value |= ctl::rocc;
        }
        if (accesses.empty() && leaves_debug_mode) {
            return value & ~ctl::dm;
        }
        if (hidden_for != 0) {
            --hidden_for;
            return value;
        }
        if (!accesses.empty()) {
            value |= ctl::pracc | (accesses.front().psz << ctl::psz_shift);
            if (accesses.front().store) {
                value |= ctl::prnw;
            }
        }
        return value;
    }
    std::uint64_t read_address_64(std::uint32_t) override {
        return accesses.empty() ? 0u : 0xFFFFFFFF00000000ull | accesses.front().address;
    }
    std::uint64_t read_data_64(std::uint32_t) override {
        return accesses.empty() ? 0u : accesses.front().data;
    }
    void write_data_64(std::uint32_t, std::uint32_t low, std::uint32_t high) override {
        data_register = (std::uint64_t{high} << 32) | low;
    }
    void write_ecr(std::uint32_t, std::uint32_t value, bool) override {
        written_controls.push_back(value);
        if ((value & ctl::pracc) == 0 && !accesses.empty()) {
            if (!accesses.front().store) {
                served.push_back(data_register);
            }
            accesses.pop_front();
            ++acknowledgements;
            hidden_for = lateness;
        }
    }
    // The 32-bit registers and combined scans are not this engine's.
    std::uint32_t read_address(std::uint32_t) override { return 0; }
    void scan_all(std::uint32_t, std::uint32_t&, std::uint32_t&, std::uint32_t&) override {}
    std::uint32_t read_data(std::uint32_t) override { return 0; }
    std::uint32_t read_control(std::uint32_t thread, unsigned) override { return read_ecr(thread); }
    void write_data(std::uint32_t, std::uint32_t) override {}
    void write_all_and_read(std::uint32_t, std::uint32_t&, std::uint32_t&,
                            std::uint32_t&) override {}
    // The acknowledgement and the read that follows it in one go.
    std::uint32_t write_ecr_and_read(std::uint32_t thread, std::uint32_t& control) override {
        write_ecr(thread, control, false);
        control = control_now(thread);
        return control;
    }

private:
    unsigned hidden_for = 0;
};

class ejtag_mips64_test : public ::testing::Test {
protected:
    ejtag_mips64_test() {
        settings.mips.pracc_timeout = 1000;
        ejtag_engine_setup setup;
        setup.regs = core;
        setup.settings = &settings;
        setup.clock = &clock;
        engine = std::make_unique<ejtag_mips64>(setup);
    }

    // The core parked at the start and the two sequences of the byte-order probe, the DCR
    // giving dcr.
    void script_byte_order_probe(std::uint32_t dcr) {
        const auto fetches = [&](std::uint32_t from, std::uint32_t to) {
            for (std::uint32_t k = from; k <= to; ++k) {
                core->accesses.push_back(fetch(code_start + 4 * k));
            }
        };
        // Parked on word 0; SD $2 (word 4), SD of the DCR (word 10), LD $2 back (word 12), the
        // jump to the start (word 18) and its delay slot.
        fetches(0, 4);
        core->accesses.push_back({3, data_region + 7, true, 0x2222});
        fetches(5, 10);
        core->accesses.push_back({3, data_region + 15, true, dcr});
        fetches(11, 12);
        core->accesses.push_back({3, data_region + 7, false, 0});
        fetches(13, 19);
        // The second sequence: DMFC0, SYNC, the branch back and its delay slot.
        fetches(0, 3);
        core->accesses.push_back(fetch(code_start));
    }

    // Runs a one-word code block, the core making the given accesses after fetching it.
    void run_with(const std::vector<access>& script) {
        core->accesses.push_back(fetch(code_start));
        for (const access& a : script) {
            core->accesses.push_back(a);
        }
        core->accesses.push_back(fetch(code_start + 4));
        core->accesses.push_back(fetch(code_start));
        const std::vector<std::uint32_t> code{0x00000000u, 0x00000000u};
        engine->get_debug_context().set_code(code);
        engine->run_code(0);
    }

    std::shared_ptr<scripted_core64> core = std::make_shared<scripted_core64>();
    core_part settings = default_settings().core;
    access_testing::stepping_clock clock;
    std::unique_ptr<ejtag_mips64> engine;
};

TEST_F(ejtag_mips64_test, the_byte_order_comes_from_the_dcr_once) {
    script_byte_order_probe(dcr_enm);
    EXPECT_TRUE(engine->setup_debug_start(0));
    EXPECT_TRUE(engine->is_big_endian());
    EXPECT_TRUE(core->accesses.front().address == code_start && core->accesses.size() == 1u)
        << "parked on the fetch of the start";
    // $2 went back as it was saved.
    EXPECT_NE(std::find(core->served.begin(), core->served.end(), 0x2222u), core->served.end());
    // A second call finds the core parked and asks nothing more.
    EXPECT_TRUE(engine->setup_debug_start(0));
    EXPECT_EQ(core->accesses.size(), 1u);
}

TEST_F(ejtag_mips64_test, stores_take_the_lanes_of_their_size_and_address) {
    struct store_case {
        const char* name;
        bool big;
        access what;
        unsigned size;
        std::uint64_t stored;
    };
    const std::uint64_t d = 0x8877665544332211ull;
    const store_case cases[] = {
        {"doubleword", false, {3, data_region + 15, true, d}, 8, d},
        {"word, low half", false, {2, data_region + 16, true, d}, 4, 0x44332211u},
        {"word, high half", false, {2, data_region + 20, true, d}, 4, 0x88776655u},
        {"byte 0", false, {0, data_region + 24, true, d}, 1, 0x11u},
        {"byte 5", false, {0, data_region + 29, true, d}, 1, 0x66u},
        {"big: word, low address", true, {2, data_region + 16, true, d}, 4, 0x88776655u},
        {"big: word, high address", true, {2, data_region + 20, true, d}, 4, 0x44332211u},
        {"big: byte 0 takes bits 63..56", true, {0, data_region + 24, true, d}, 1, 0x88u},
        {"big: byte 5", true, {0, data_region + 29, true, d}, 1, 0x33u},
        {"big: doubleword", true, {3, data_region + 15, true, d}, 8, d},
    };
    for (const store_case& c : cases) {
        SCOPED_TRACE(c.name);
        core = std::make_shared<scripted_core64>();
        ejtag_engine_setup setup;
        setup.regs = core;
        setup.settings = &settings;
        setup.clock = &clock;
        engine = std::make_unique<ejtag_mips64>(setup);
        script_byte_order_probe(c.big ? dcr_enm : 0);
        engine->setup_debug_start(0);
        core->accesses.clear();
        run_with({c.what});
        EXPECT_EQ(engine->get_debug_context().data_read(c.what.address, c.size), c.stored);
    }
}

TEST_F(ejtag_mips64_test, loads_and_fetches_fill_their_lanes) {
    engine->get_debug_context().data_dword(2) = 0x8877665544332211ull;
    run_with({{2, data_region + 16, false, 0},
              {2, data_region + 20, false, 0},
              {3, data_region + 23, false, 0},
              {0, data_region + 21, false, 0}});
    // The fetch of the block's first word: the word in both halves.
    ASSERT_EQ(core->served.size(), 6u);
    EXPECT_EQ(core->served[1], 0x44332211u);
    EXPECT_EQ(core->served[2], 0x8877665500000000ull);
    EXPECT_EQ(core->served[3], 0x8877665544332211ull);
    EXPECT_EQ(core->served[4], 0x0000660000000000ull);
}

TEST_F(ejtag_mips64_test, misaligned_doublewords_fail_with_their_kind) {
    const struct {
        access what;
        const char* text;
    } cases[] = {
        {{3, data_region + 8, true, 0},
         "Unexpected combination of PSZ and low 3 bits of ADDRESS in DMSEG handshake"},
        {{3, data_region + 8, false, 0},
         "Unexpected combination of PSZ and low 3 bits of ADDRESS in DMSEG handshake in data "
         "section"},
        {{3, code_start + 8, false, 0},
         "Unexpected combination of PSZ and low 3 bits of ADDRESS in DMSEG handshake in code "
         "section"},
        {{1, code_start + 8, false, 0}, "Unexpected PSZ value in DMSEG handshake in code section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        core->accesses.clear();
        const auto error = failure_of<exceptions::command_error>([&] { run_with({c.what}); });
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.text, c.text);
        // The core is left on that access.
        EXPECT_EQ(core->accesses.front().address, c.what.address);
    }
}

TEST_F(ejtag_mips64_test, a_core_stalled_elsewhere_is_walked_to_the_start) {
    // Stalled on a fetch in kseg0: the jump to the vector, its delay slot, then NOPs from the
    // vector to the start.
    core->accesses = {fetch(0x80001000u), fetch(0x80001004u), fetch(0xFF200200u),
                      fetch(0xFF200204u), fetch(0xFF200208u), fetch(0xFF20020Cu),
                      fetch(code_start)};
    EXPECT_EQ(engine->fix_up_start_address(0, 0x80001000u), code_start);
    ASSERT_GE(core->served.size(), 2u);
    EXPECT_EQ(core->served[0], 0x0BC800800BC80080ull);
    EXPECT_EQ(core->served[1], 0u);
    EXPECT_EQ(core->accesses.size(), 1u);
}

TEST_F(ejtag_mips64_test, a_core_that_never_reaches_the_start_fails_after_ten_nops) {
    core->accesses.push_back(fetch(0xFF200200u));
    for (std::uint32_t k = 0; k < 12; ++k) {
        core->accesses.push_back(fetch(0xFF200300u + 4 * k));
    }
    const auto error = failure_of<exceptions::command_error>(
        [&] { engine->fix_up_start_address(0, 0xFF200200u); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text,
              "Stuck fixing startup address, unable to get core at resting debug mode pc\n");
}

// Each acknowledgement reads CONTROL again in the same go: an access already there needs no poll
// of its own, a late one is polled for until it shows, and the core is served the same either way.
TEST_F(ejtag_mips64_test, the_acknowledgement_looks_for_the_next_access) {
    const std::vector<access> script = {{2, data_region + 16, false, 0},
                                        {3, data_region + 15, true, 0x1122334455667788ull},
                                        {2, data_region + 20, false, 0}};
    // The block's two fetches, the script, the fetch after it and the start again.
    const unsigned later_accesses = 2 + static_cast<unsigned>(script.size());
    std::vector<std::uint64_t> first_served;
    for (const unsigned lateness : {0u, 1u, 3u}) {
        SCOPED_TRACE(lateness);
        core = std::make_shared<scripted_core64>();
        core->lateness = lateness;
        ejtag_engine_setup setup;
        setup.regs = core;
        setup.settings = &settings;
        setup.clock = &clock;
        engine = std::make_unique<ejtag_mips64>(setup);
        engine->get_debug_context().data_dword(2) = 0x8877665544332211ull;
        run_with(script);
        // One poll finds the first access; each later one is polled for as long as it hides
        // after the acknowledgement's own read.
        EXPECT_EQ(core->polls, 1 + later_accesses * lateness);
        EXPECT_EQ(engine->get_debug_context().data_dword(1), 0x1122334455667788ull);
        for (const std::uint32_t written : core->written_controls) {
            EXPECT_NE(written & ctl::rocc, 0u) << "an acknowledgement cleared Rocc";
        }
        if (first_served.empty()) {
            first_served = core->served;
        }
        EXPECT_EQ(core->served, first_served);
    }
}

// A reset that shows in the read after an acknowledgement fails the sequence there.
TEST_F(ejtag_mips64_test, a_reset_seen_by_the_acknowledgement_fails_the_sequence) {
    core->reset_after = 2;
    const auto error = failure_of<exceptions::base_exception>([&] {
        run_with({{2, data_region + 16, false, 0}});
    });
    EXPECT_EQ(error.code, 10);
    EXPECT_EQ(error.text, "Reset Occurred while executing code sequence");
    EXPECT_EQ(core->acknowledgements, 2u);
}

// After its DERET the core is out of debug mode: the exit ends there instead of polling for an
// access until the PrAcc time-out.
TEST_F(ejtag_mips64_test, exit_with_waiting_ends_when_the_core_leaves_debug_mode) {
    clock.tick_us = 1000;
    for (std::uint32_t k = 0; k < 5; ++k) {
        core->accesses.push_back(fetch(code_start + 4 * k));
    }
    core->leaves_debug_mode = true;
    EXPECT_TRUE(engine->exit_debug(0, true));
    EXPECT_EQ(core->acknowledgements, 5u);
    // The first access's poll and has_left_debug's look.
    EXPECT_LE(core->polls, 2u);
}

TEST_F(ejtag_mips64_test, exit_without_waiting_leaves_the_deret_pending_with_its_word) {
    for (std::uint32_t k = 0; k < 5; ++k) {
        core->accesses.push_back(fetch(code_start + 4 * k));
    }
    EXPECT_TRUE(engine->exit_debug(0, false));
    ASSERT_EQ(core->accesses.size(), 1u);
    EXPECT_EQ(core->accesses.front().address, code_start + 16);
    EXPECT_EQ(core->data_register, 0x4200001F4200001Full) << "DERET";
}

} // namespace

namespace {

// The bytes one index position of a cache line covers: the data cache's tag register (DTagLo)
// alone moves a word, every other list a doubleword per register.
TEST_F(ejtag_mips64_test, cache_register_lists_cover_their_bytes) {
    struct size_case {
        std::vector<std::uint32_t> registers;
        std::uint32_t bytes;
    };
    const size_case cases[] = {
        {{164}, 4}, {{164, 196}, 8}, {{100}, 8}, {{132, 133}, 16}, {{196}, 8}, {{}, 0},
    };
    for (const size_case& c : cases) {
        EXPECT_EQ(engine->register_list_size(c.registers), c.bytes)
            << c.registers.size() << " from " << (c.registers.empty() ? 0 : c.registers[0]);
    }
    EXPECT_TRUE(engine->wide_cache_data(164));
    EXPECT_FALSE(engine->wide_cache_data(100));
}

// Lists the engine cannot make a line of are refused before the core runs anything.
TEST_F(ejtag_mips64_test, cache_lines_refuse_lists_without_a_tag_register_or_reach) {
    std::vector<std::uint64_t> out;
    const std::vector<std::uint64_t> values(9, 0);
    struct refusal_case {
        const char* name;
        std::vector<std::uint32_t> tags;
        std::uint32_t line;
        std::uint32_t flags;
    };
    const refusal_case cases[] = {
        {"data registers only", {196, 197}, 64, 0},
        {"not a CP0 register", {3, 196, 197}, 64, 0},
        {"EVA line past the 9-bit offset", {164, 196, 197}, 512, 1},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of([&] {
                      engine->read_cache_line(0, 0x80000000u, c.line, 1, out, c.flags, c.tags,
                                              {196, 197}, 0);
                  }).code,
                  3);
        EXPECT_EQ(failure_of([&] {
                      engine->write_cache_line(0, 0x80000000u, c.line, 1, c.tags, values, c.flags,
                                               {196, 197}, values, 168, 0);
                  }).code,
                  3);
    }
    EXPECT_TRUE(core->served.empty());
    EXPECT_TRUE(out.empty());
}

} // namespace
