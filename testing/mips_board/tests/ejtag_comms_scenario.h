#pragma once

// A debugger's session with a simulated MIPS board core through the EJTAG transport made by the
// core creation's factory, over any TAP that reaches the board: the chain model in-process, the
// socket TAP to the mips_board program, or the FTDI probe over the stand-in libusb. Everything
// is checked through the transport itself, so it works whatever process the board lives in.

#include "cores/access/target_comms.h"
#include "cores/soc/ejtag_transports.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/tests/ejtag_board_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ejtag_comms_scenario {

// Register indices of the MIPS register table.
constexpr std::uint32_t gpr_t0 = 8;
constexpr std::uint32_t gpr_sp = 29;
constexpr std::uint32_t reg_pc = 66;
constexpr std::uint32_t cp0_prid = 72 + 15;
constexpr std::uint32_t cp0_config = 72 + 16;
constexpr std::uint32_t cp0_debug = 72 + 23;
// Debug.SSt: single step.
constexpr std::uint32_t debug_sst = 1u << 8;
// Debug.DSS: the last entry into debug mode was a single step.
constexpr std::uint32_t debug_dss = 1u << 0;

// Free RAM of the demo program on the 16 MiB board, and a place for the fast monitor.
constexpr std::uint32_t scratch = 0x80800000u;
constexpr std::uint32_t monitor_address = 0x80F00000u;

using ejtag_board::board_table;

// What the factory is asked for the board core.
inline transport_request board_request(std::shared_ptr<tap> jtag, tdd::chain_table& table,
                                       settings_manager& settings) {
    transport_request request;
    request.soc_index = 0;
    request.jtag = std::move(jtag);
    request.tap_type = table.rows[0].tap_type;
    request.core_index = 0;
    request.tap_number = table.rows[0].pos_in_chain;
    request.table = &table;
    request.settings = &settings;
    return request;
}

inline std::vector<std::uint32_t> read_registers(target_comms& comms,
                                                 const std::vector<std::uint32_t>& indices) {
    std::vector<comms::register_entry> entries;
    for (std::uint32_t index : indices) {
        entries.push_back({index, 4});
    }
    std::vector<std::uint32_t> values(entries.size(), 0);
    comms::register_list list(entries, values);
    comms.read_register_list(0, list);
    return values;
}

inline std::uint32_t read_register(target_comms& comms, std::uint32_t index) {
    return read_registers(comms, {index})[0];
}

inline void write_register(target_comms& comms, std::uint32_t index, std::uint32_t value) {
    std::vector<comms::register_entry> entries{{index, 4}};
    std::vector<std::uint32_t> values{value};
    const comms::register_list list(entries, values);
    comms.write_register_list(0, list);
}

inline memory::request request_of(std::uint32_t address, std::vector<std::uint32_t>& words) {
    return memory::request(0,
                           zel::make_range32(address, static_cast<std::uint32_t>(4 * words.size())),
                           reinterpret_cast<std::uint8_t*>(words.data()), 0);
}

inline std::vector<std::uint32_t> read_memory(target_comms& comms, std::uint32_t address,
                                              std::size_t count, bool fast) {
    std::vector<std::uint32_t> words(count, 0xEEEEEEEEu);
    memory::request request = request_of(address, words);
    EXPECT_TRUE(comms.read(request, fast)) << (fast ? "fast" : "slow") << " read";
    return words;
}

inline void write_memory(target_comms& comms, std::uint32_t address,
                         std::vector<std::uint32_t> words, bool fast) {
    const memory::request request = request_of(address, words);
    EXPECT_TRUE(comms.write(request, false, fast)) << (fast ? "fast" : "slow") << " write";
}

inline std::vector<std::uint32_t> pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = i % 5 == 2 ? 0u : (seed ^ static_cast<std::uint32_t>(0x9E3779B9u * (i + 1)));
    }
    return words;
}

// Sets what the session runs with: "use all register" and the fast monitor's place.
inline void configure(core_part& settings, std::uint32_t use_all_register) {
    settings.mips.use_all_register = use_all_register;
    settings.mips.fast_monitor_address = monitor_address;
}

// Halts the core and reads its identification and general registers.
inline void halts_and_reads_registers(target_comms& comms,
                                      const xq_testing::mips_core_config& config) {
    const xq_testing::cpu_profile& profile =
        xq_testing::find_cpu_profile(config.profile, config.byte_order);
    ASSERT_TRUE(comms.simple_action(0, comms_action::halt));
    EXPECT_FALSE(comms.simple_action(0, comms_action::is_running));
    EXPECT_EQ(comms.simple_action(0, comms_action::is_big_endian),
              config.byte_order == xq_testing::cpu_byte_order::big);

    const std::vector<std::uint32_t> values =
        read_registers(comms, {0, gpr_sp, reg_pc, cp0_prid, cp0_config});
    EXPECT_EQ(values[0], 0u);
    EXPECT_GE(values[2], 0x80001000u) << "the pc lies in the program";
    EXPECT_EQ(values[3], profile.prid);
    EXPECT_EQ(values[4], profile.config[0]);

    write_register(comms, gpr_t0, 0x13572468u);
    EXPECT_EQ(read_register(comms, gpr_t0), 0x13572468u);
    // A register list that mixes classes: an EJTAG TAP register between two GPRs.
    const std::vector<std::uint32_t> mixed = read_registers(comms, {gpr_t0, 688, gpr_sp});
    EXPECT_EQ(mixed[0], 0x13572468u);
    EXPECT_EQ(mixed[1], xq_testing::ejtag_tap_config{}.idcode);
    EXPECT_EQ(mixed[2], values[1]);
}

// Memory through the slow path and the fast monitor, each read back through the other.
inline void moves_memory(target_comms& comms, std::size_t count) {
    const std::vector<std::uint32_t> slow = pattern(count, 0x5A5A0000u);
    write_memory(comms, scratch, slow, false);
    EXPECT_EQ(read_memory(comms, scratch, count, false), slow);

    const std::vector<std::uint32_t> fast = pattern(count, 0x00C0FFEEu);
    write_memory(comms, scratch, fast, true);
    EXPECT_EQ(read_memory(comms, scratch, count, true), fast);
    EXPECT_EQ(read_memory(comms, scratch, count, false), fast);
    EXPECT_TRUE(comms.simple_action(0, comms_action::fast_monitor_loaded));
    // The fast monitor goes before the core runs again.
    EXPECT_TRUE(comms.simple_action(0, comms_action::remove_fast_monitor));
    EXPECT_FALSE(comms.simple_action(0, comms_action::fast_monitor_loaded));
    EXPECT_EQ(read_memory(comms, scratch, count, false), fast);
}

// One instruction under Debug.SSt: the core comes back at the next one.
inline void single_steps(target_comms& comms) {
    const std::uint32_t pc = read_register(comms, reg_pc);
    ASSERT_TRUE(comms.read_mod_wr_reg(0, cp0_debug, integer_variant(debug_sst),
                                      integer_variant(~debug_sst)));
    EXPECT_NE(read_register(comms, cp0_debug) & debug_sst, 0u);
    comms.simple_action(0, comms_action::resume);
    ASSERT_TRUE(comms.simple_action(0, comms_action::halt));
    // One instruction on (or a branch and its delay slot): the core came back by itself,
    // with Debug.DSS.
    EXPECT_NE(read_register(comms, reg_pc), pc);
    EXPECT_NE(read_register(comms, cp0_debug) & debug_dss, 0u);
    ASSERT_TRUE(comms.read_mod_wr_reg(0, cp0_debug, integer_variant(std::uint32_t{0}),
                                      integer_variant(~debug_sst)));
    EXPECT_EQ(read_register(comms, cp0_debug) & debug_sst, 0u);
}

// Resumes the core and halts it again.
inline void resumes_and_halts_again(target_comms& comms) {
    ASSERT_TRUE(comms.simple_action(0, comms_action::resume));
    EXPECT_TRUE(comms.simple_action(0, comms_action::is_running));
    ASSERT_TRUE(comms.simple_action(0, comms_action::halt));
    EXPECT_FALSE(comms.simple_action(0, comms_action::is_running));
    EXPECT_EQ(read_register(comms, 0), 0u);
}

// The whole session.
inline void run_session(target_comms& comms, const xq_testing::mips_core_config& config,
                        std::size_t words = 300) {
    halts_and_reads_registers(comms, config);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    moves_memory(comms, words);
    single_steps(comms);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    resumes_and_halts_again(comms);
}

} // namespace ejtag_comms_scenario
