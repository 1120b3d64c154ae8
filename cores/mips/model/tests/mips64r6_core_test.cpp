/*
 * Runs a release 6 core model against a fake comms and judges it by what reaches that fake:
 * register writes, halts, resets, memory ranges and recorded sleeps. The fixture builds the core
 * first and then seeds the registers it will read, so a test may still change a register or a
 * probe setting before the call that uses it. Where the thread count matters, enable_debug_support
 * comes first, because the count is 1 until it succeeds. Enabling leaves its own actions and
 * writes in the fake, which tests clear before the step they measure. Log checks compare counts
 * from before and after, since earlier cases may have logged the same line.
 */
#include "cores/mips/model/mips64r6_core.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/core_status.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/tests/support/fake_mips_comms.h"
#include "cores/mips/model/tests/support/recorded_waits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using mips_model_testing::error_of;
using mips_model_testing::log_text;

// How often the line appears in the info log (which takes every level up to info).
std::size_t occurrences(const std::string& line) {
    const std::string text = log_text("XQ Info Log");
    std::size_t n = 0;
    // The search resumes one character past the last hit, so it moves forward until find returns
    // npos. Callers use the count as a difference, which keeps lines logged by earlier cases out
    // of the result.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++n;
    }
    return n;
}

// The value is 0x1801. Bit 0 is the part the enabling test turns on: an implementation register of
// 1 is accepted as 64-bit, while 0 is refused as a 32-bit target.
constexpr std::uint32_t impcode_64bit_dbu = (3u << 11) | 1u;
// Holds the number of VPs less one in the cases here: 3 gives 4 threads and 15 gives 16.
constexpr std::uint32_t gcr_cl_config = 1291;
constexpr std::uint32_t dbu_drseg_vccontrol1 = 1065;
constexpr std::uint32_t cpc_cl_cmd_reg = 1446;
constexpr std::uint32_t cpc_cl_stat_conf_reg = 1447;
constexpr std::uint32_t dbu_idcode = 1051;

// A release 6 core: a 64-bit implementation register, Config0 AR = 2, a known PRId.
struct core64_fixture : mips_model_testing::basic_core_fixture<mips64r6_core> {
    // The base builds the core before the body fills the registers, so these values reach only
    // what the core reads later. The comms is asked which register holds the implementation word
    // instead of the test naming one.
    explicit core64_fixture(std::uint32_t kind = tdd::tap_types::mips_ejtag,
                            std::uint32_t prid = 0x0001A900u)
        : basic_core_fixture(kind) {
        comms->reg(comms->impcode_register()) = impcode_64bit_dbu;
        comms->reg(mips_reg::config0) = 2u << 10;
        comms->reg(mips_reg::prid) = prid;
    }
    // Takes the register first and the thread second, while the recorded pairs hold the thread
    // first. It ignores the value and sees only writes since the list was last cleared.
    bool written(std::uint32_t index, std::uint32_t thread) const {
        for (const auto& w : comms->writes) {
            if (w.first == thread && w.second == index) {
                return true;
            }
        }
        return false;
    }
};

// A row that fails to enable must still log its own reason and keep the count at 1. The powered
// off row shows this best: its configuration register says 4 VPs, yet one thread is reported.
TEST(mips64r6_core, debug_enabling_by_access_kind) {
    struct enable_case {
        const char* name;
        std::uint32_t kind;
        std::uint32_t impcode;
        std::uint32_t cl_config;
        bool powered;
        bool enabled;
        std::uint32_t threads;
        const char* line;
    };
    const enable_case cases[] = {
        {"ejtag", tdd::tap_types::mips_ejtag, 1u, 0, true, true, 1, "Core has 1 VPs\n"},
        {"32-bit", tdd::tap_types::mips_ejtag, 0u, 0, true, false, 1,
         "Cannot support 32bit targets with this core object\n"},
        {"dbu 4 VPs", tdd::tap_types::mips_oci, impcode_64bit_dbu, 3, true, true, 4,
         "Core has 4 VPs\n"},
        {"dbu 16 VPs", tdd::tap_types::mips_oci_apb, impcode_64bit_dbu, 15, true, true, 16,
         "Core has 16 VPs\n"},
        {"dbu off", tdd::tap_types::mips_oci, impcode_64bit_dbu, 3, false, false, 1,
         "Core is powered off\n"},
    };
    for (const enable_case& c : cases) {
        SCOPED_TRACE(c.name);
        core64_fixture f(c.kind);
        // Replaces what the fixture's constructor seeded. It has to happen before
        // enable_debug_support, which reads these registers to decide the outcome.
        f.comms->reg(f.comms->impcode_register()) = c.impcode;
        f.comms->reg(gcr_cl_config) = c.cl_config;
        f.comms->powered = c.powered;
        const std::size_t before = occurrences(c.line);
        EXPECT_EQ(f.core->enable_debug_support(false), c.enabled);
        EXPECT_EQ(occurrences(c.line), before + 1);
        EXPECT_EQ(f.core->thread_count(), c.threads);
        // The checks below describe an enabled core and do not hold for the two refused rows.
        if (!c.enabled) {
            continue;
        }
        EXPECT_TRUE(f.core->release6());
        EXPECT_EQ(f.core->register_abi(), 9u);
        EXPECT_EQ(f.core->tap_count(), 1u);
        EXPECT_EQ(f.core->status().state(), core_life::online);
        // Thread 0 was running and is left running.
        EXPECT_FALSE(f.comms->halted[0]);
        // The other VPs the tables hold are released from their boot hold, none beyond.
        for (std::uint32_t vp = 1; vp < 4; ++vp) {
            // With one thread no VP is released. With 4 and with 16 threads VPs 1 to 3 are, as 16
            // is more than the tables hold.
            EXPECT_EQ(f.written(dbu_drseg_vccontrol1, vp), vp < c.threads) << vp;
        }
    }
}

// The core reports 16 VPs, but its tables hold fewer, so an index can be below thread_count() and
// still have no entry. Indexes 4, 5, 7 and 15 are used here, and each operation must fail with
// code 3 before it halts a thread or writes a register.
TEST(mips64r6_core, threads_beyond_the_tables_are_refused_untouched) {
    core64_fixture f(tdd::tap_types::mips_oci);
    f.comms->reg(gcr_cl_config) = 15;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    ASSERT_EQ(f.core->thread_count(), 16u);
    // Enabling has already written to the VPs it released. Without clearing, the empty checks at
    // the end would fail on those writes.
    f.comms->actions.clear();
    f.comms->writes.clear();
    const thread_selector vp5{0, 0, 5, -1};
    const thread_selector vp1{0, 0, 1, -1};
    core_state state;
    const std::vector<std::function<void()>> operations = {
        [&] { f.core->suspend(4, 0); },
        [&] { f.core->resume({vp5}, false, false); },
        [&] { f.core->read_thread_state(state, 7, 0, -1); },
        [&] { f.core->reset_per_thread_state(4); },
        [&] {
            // VP 1 is valid and comes first in the list, so the refusal of VP 5 must come before
            // anything is done to VP 1.
            f.core->create_team(0, {vp1, vp5}, 1);
        },
        [&] { f.core->delete_team(15, 0, 0); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(error_of(operations[i]).first, 3) << i;
    }
    EXPECT_EQ(f.comms->action_count(comms_action::halt), 0u);
    EXPECT_TRUE(f.comms->writes.empty());
}

// The core is not enabled here: the refusal depends on neither power nor thread count. Both the
// code and the text are compared.
TEST(mips64r6_core, thread_context_operations_are_not_available) {
    core64_fixture f;
    std::uint8_t byte = 0;
    const std::vector<std::function<void()>> operations = {
        [&] { f.core->bind_tc(0, 0, 0); },
        [&] {
            f.core->get_tc_list(0, reply_area{&byte, 1});
        },
        [&] { f.core->get_tc_status(0); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(error_of(operation), std::make_pair(9, std::string("No MT ASE on this core")));
    }
}

// The answer depends on the access kind as well as on the register: the same ejtag_ibs needs no
// halt behind a debug unit but needs one over EJTAG. The pair 1047 and 1048 marks a boundary on
// the debug unit side, and the unknown index 60000 falls on the side that halts.
TEST(mips64r6_core, registers_that_need_a_halt) {
    struct halt_case {
        std::uint32_t kind;
        std::vector<std::uint32_t> registers;
        bool needed;
    };
    const halt_case cases[] = {
        {tdd::tap_types::mips_oci, {dbu_idcode}, false},
        {tdd::tap_types::mips_oci, {mips_reg::status}, true},
        {tdd::tap_types::mips_oci, {mips_reg::ejtag_ibs, 1047}, false},
        {tdd::tap_types::mips_oci, {1048}, true},
        {tdd::tap_types::mips_oci, {gcr_cl_config}, false},
        {tdd::tap_types::mips_oci, {60000}, true},
        {tdd::tap_types::mips_ejtag, {mips_reg::ejtag_impcode}, false},
        {tdd::tap_types::mips_ejtag, {mips_reg::ejtag_ibs}, true},
    };
    for (const halt_case& c : cases) {
        core64_fixture f(c.kind);
        EXPECT_EQ(f.core->registers_need_halt(c.registers), c.needed)
            << c.kind << " " << c.registers.front();
    }
}

// The PRId goes in through the fixture so that it is in place before the core is enabled. Two
// processors get the generic halt and two do not.
TEST(mips64r6_core, local_throttle_by_processor) {
    const std::pair<std::uint32_t, bool> cases[] = {
        {0x0001A900u, false}, {0x0001B000u, false}, {0x0001A800u, true}, {0x0001A400u, true}};
    for (const auto& c : cases) {
        core64_fixture f(tdd::tap_types::mips_ejtag, c.first);
        ASSERT_TRUE(f.core->enable_debug_support(false));
        EXPECT_EQ(f.core->uses_generic_halt(), c.second) << std::hex << c.first;
    }
}

TEST(mips64r6_core, reset_state_covers_every_thread_of_the_tables) {
    core64_fixture f(tdd::tap_types::mips_oci);
    // One less than the VP count, so this core has two threads, fewer than the tables hold.
    f.comms->reg(gcr_cl_config) = 1;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    f.comms->actions.clear();
    // Has to match the logged text letter for letter, spelling included; changed only here, it
    // would never be found and the count would stay at its old value.
    const char* per_thread = "Reseting any stored per thread state information.";
    const std::size_t before = occurrences(per_thread);
    f.core->reset_state();
    // Every thread the tables hold, though the core has two VPs.
    EXPECT_EQ(occurrences(per_thread), before + mips_core::max_threads);
    // One reset of the comms' state, for all threads; no per-thread ones.
    EXPECT_EQ(f.comms->action_count(comms_action::reset_state), 1u);
    EXPECT_EQ(f.comms->actions.back(), std::make_pair(0u, comms_action::reset_state));
}

TEST(mips64r6_core, soft_reset_goes_through_the_cluster_power_controller) {
    // The number lands in the status register from bit 19 up: 6 becomes 0x300000 and passes
    // quietly, 3 becomes 0x180000 and logs the warning. The warning does not stop the reset, since
    // the command is expected in both cases.
    const std::pair<std::uint32_t, bool> cases[] = {{6, false}, {3, true}};
    for (const auto& c : cases) {
        core64_fixture f(tdd::tap_types::mips_oci);
        f.comms->reg(cpc_cl_stat_conf_reg) = c.first << 19;
        const char* line = "is not 'non-coherent execution'";
        const std::size_t before = occurrences(line);
        // The second argument picks the kind of reset: 1 is soft here, 0 is the hard one in the
        // waits test.
        f.core->reset_target(0, 1);
        EXPECT_EQ(occurrences(line), before + (c.second ? 1 : 0)) << c.first;
        EXPECT_TRUE(f.written(cpc_cl_cmd_reg, 0));
        EXPECT_EQ(f.comms->reg(cpc_cl_cmd_reg) & 0xFu, 4u);
        EXPECT_TRUE(f.comms->resets.empty());
    }
}

// On its own EJTAG TAP the core has no CPC registers: PrRst goes up and down, the rest of EJTAG
// Control kept, and no CPC register is touched.
TEST(mips64r6_core, soft_reset_over_ejtag_toggles_the_ecr_processor_reset) {
    core64_fixture f(tdd::tap_types::mips_ejtag);
    f.comms->reg(mips_reg::ejtag_ecr) = 0x0000C000u;
    f.core->reset_target(0, 1);
    EXPECT_FALSE(f.written(cpc_cl_cmd_reg, 0));
    // The register ends with the value it began with, so the recorded write is what tells a toggle
    // from doing nothing.
    EXPECT_TRUE(f.written(mips_reg::ejtag_ecr, 0));
    EXPECT_EQ(f.comms->reg(mips_reg::ejtag_ecr), 0x0000C000u);
    EXPECT_TRUE(f.comms->resets.empty());
}

// A hard reset waits on the access clock: a DBU core's settling first, the reset pulse, then the
// post reset delay or, while the probe settings ask the core to settle, at least a second.
TEST(mips64r6_core, hard_reset_waits_on_the_access_clock) {
    struct reset_case {
        std::uint32_t kind;
        bool settle;
        std::vector<std::uint64_t> sleeps;
    };
    // Settings are in milliseconds and sleeps in microseconds: 7 becomes 7000 and 11 becomes
    // 11000. When settling is asked for, 11000 is raised to 1000000. The debug unit row has 50000
    // in front, and comparing whole vectors checks the order too.
    const reset_case cases[] = {
        {tdd::tap_types::mips_ejtag, false, {7000, 11000}},
        {tdd::tap_types::mips_ejtag, true, {7000, 1000000}},
        {tdd::tap_types::mips_oci, false, {50000, 7000, 11000}},
    };
    for (const reset_case& c : cases) {
        core64_fixture f(c.kind);
        f.settings.probe_values().probe.reset_duration = 7;
        f.settings.probe_values().probe.post_reset_delay = 11;
        f.settings.probe_values().probe.settle_after_reset = c.settle;
        mips_model_testing::recorded_waits waits;
        f.core->reset_target(0, 0);
        EXPECT_EQ(waits.sleeps, c.sleeps) << c.kind << " " << c.settle;
    }
}

// A reset the comms acknowledge stays in the core's status flags until the host clears the
// event history.
TEST(mips64r6_core, acknowledged_resets_stay_in_the_status_history) {
    core64_fixture f(tdd::tap_types::mips_ejtag);
    // Calling an empty std::function throws, so the callback is checked first. It is there without
    // the core having been enabled.
    ASSERT_TRUE(f.comms->reset_callback);
    f.comms->reset_callback(0, true);
    EXPECT_NE(f.core->status_flags() & core_status_flag::reset_history, 0u);
    f.core->reset_event_history();
    EXPECT_EQ(f.core->status_flags() & core_status_flag::reset_history, 0u);
}

TEST(mips64r6_core, teams_halt_a_running_thread_only_over_ejtag) {
    for (std::uint32_t kind : {tdd::tap_types::mips_ejtag, tdd::tap_types::mips_oci}) {
        core64_fixture f(kind);
        ASSERT_TRUE(f.core->enable_debug_support(false));
        f.comms->actions.clear();
        f.core->create_team(0, {thread_selector{0, 0, 0, -1}}, 1);
        EXPECT_EQ(f.core->team_count(), 1);
        // Only whether a halt took place is compared, not how many. Either way the thread must be
        // running again afterwards, which the next check covers.
        EXPECT_EQ(f.comms->action_count(comms_action::halt) != 0,
                  kind == tdd::tap_types::mips_ejtag)
            << kind;
        EXPECT_FALSE(f.comms->halted[0]);
        f.core->delete_team(0, 0, 0);
        EXPECT_EQ(f.core->team_count(), 0);
        EXPECT_FALSE(f.comms->halted[0]);
    }
}

// A comms that records the ranges of the memory reads it is asked for and fills them.
class recording_comms : public mips_model_testing::fake_mips_comms {
public:
    std::vector<zel::address_range> ranges;
    // Takes the length from the range, so a range wider than the request would write past the
    // caller's buffer.
    bool read(memory::request& r, bool) override {
        ranges.push_back(r.range);
        std::memset(r.buffer, 0x5A, zel::size(r.range));
        return true;
    }
};

// Each address loses something if cut to 32 bits: 0x9800000000003000 would become 0x3000, and
// 0xFFFFFFFF80001000 would become 0x80001000.
TEST(mips64r6_core, memory_reads_keep_the_whole_64bit_address) {
    const std::uint64_t addresses[] = {0xFFFFFFFF80001000u, 0xFFFFFFFFA0002000u,
                                       0x9800000000003000u};
    for (std::uint64_t address : addresses) {
        auto comms = std::make_shared<recording_comms>();
        // Uses the base fixture directly in order to hand in its own comms, so the implementation
        // register and Config0 that core64_fixture would seed are set by hand below.
        mips_model_testing::basic_core_fixture<mips64r6_core> f(tdd::tap_types::mips_ejtag, 0, 1,
                                                                comms);
        comms->reg(comms->impcode_register()) = 1;
        comms->reg(mips_reg::config0) = 2u << 10;
        ASSERT_TRUE(f.core->enable_debug_support(false));
        std::array<std::uint8_t, 8> buffer{};
        ASSERT_TRUE(f.core->read_memory(0, 0, 0, 0, 0, 2, 4, address,
                                        reply_area{buffer.data(), buffer.size()}));
        ASSERT_EQ(comms->ranges.size(), 1u) << std::hex << address;
        EXPECT_EQ(comms->ranges[0].start, address);
        EXPECT_EQ(comms->ranges[0].kind, TargetAddress::kind_64);
        // Two units of 4 bytes make 8, so the last byte shows that the whole request was filled.
        EXPECT_EQ(buffer[7], 0x5A);
    }
}

} // namespace
