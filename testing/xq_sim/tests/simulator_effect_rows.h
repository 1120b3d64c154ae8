// The rows of the simulator effect tables that more than one kind of simulator link shares, and
// the MIPS target that the SAP and MDI stand-ins both run: each row sends its request through
// the real XQ-sim and reads the effect back from the stand-in's own state, or checks the exact
// error; a row that expects nothing names the rule and checks that the model did not change.
#pragma once

#include "testing/xq_sim/tests/simulator_effect_support.h"

#include "debug/comms/dcl/assembler.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace simulator_effects {

using effect_table::expect;
namespace host_number = simulator::host_commands::number;
constexpr std::uint16_t inquiry_command = 35;

// The board program the MIPS kinds run: its core waits at the entry until the host runs it. (Each
// file has its own copy, as it has its own paths.)
static inline std::string demo_program() {
    return xq_sim_programs::programs_folder() == nullptr
               ? std::string()
               : std::string(xq_sim_programs::programs_folder()) + "/mips_board_demo_le.elf";
}

inline std::string folder_of(const char* file) {
    return std::filesystem::path(file).parent_path().string();
}

// The simulated MIPS target of a stand-in process: eight words of RAM from 0x80080000 in its
// state, the general registers, the run state and PC, resets, breakpoints and control commands.
class mips_kind : public simulator_kind {
public:
    std::uint64_t memory_address() const override { return 0x80080000u; }
    std::string word_name(std::uint64_t address) const override {
        return "word_" + hex_text(address & 0xFFFFFFFFu);
    }

protected:
    // The first inquiry of a new target reports the reset that made it.
    void look_once() { command(inquiry_command); }
};

// ---------------------------------------------------------------------------------------------
// Checks shared by the rows.

inline const triple success(0, 0, "");

inline std::uint16_t reply_length(std::uint16_t command) {
    return simulator::host_commands::find_command(command)->reply_length;
}

// The command succeeds with the bare reply its row presets, and the model does not change.
inline void expect_nothing_changes(simulator_kind& k, std::uint16_t command,
                                   const bytes& payload = {}) {
    const std::string before = k.state_text();
    const reply r = k.command(command, payload);
    EXPECT_EQ(r.status(), success);
    EXPECT_EQ(r.data.size(), reply_length(command));
    for (std::size_t at = 16; at < r.data.size(); ++at) {
        EXPECT_EQ(r.data[at], 0) << "reply byte " << at;
    }
    EXPECT_EQ(k.state_text(), before);
}

// The command fails with exactly this error, and the model does not change.
inline void expect_refused(simulator_kind& k, std::uint16_t command, const bytes& payload,
                           const triple& error) {
    const std::string before = k.state_text();
    EXPECT_EQ(k.command(command, payload).status(), error);
    EXPECT_EQ(k.state_text(), before);
}

inline effect_row no_op_row(std::uint16_t command, const char* name, const char* rule,
                            const bytes& payload = {}) {
    return {command, name, expect::no_op, rule,
            [command, payload](simulator_kind& k) { expect_nothing_changes(k, command, payload); }};
}

inline effect_row error_row(std::uint16_t command, const char* name, const char* why,
                            const bytes& payload, const triple& error) {
    return {command, name, expect::error, why, [command, payload, error](simulator_kind& k) {
                expect_refused(k, command, payload, error);
            }};
}

// A channel request: the channel's number, then a count (the most to read, or the bytes that
// follow).
inline bytes channel_payload(std::uint32_t channel, std::int64_t count = -1) {
    bytes payload(count < 0 ? 4 : 8, 0);
    put32(payload, 0, channel);
    if (count >= 0) {
        put32(payload, 4, static_cast<std::uint32_t>(count));
    }
    return payload;
}

inline reply setting(simulator_kind& k, const std::string& name) {
    return k.command(9, setting_name(name));
}
inline std::uint32_t setting_value(const reply& r) {
    return le32(r.data, 28);
}

// ---------------------------------------------------------------------------------------------
// Command lists: the session keeps and runs them itself, and what they do shows in the model.

// The words of a command list that copies the value to the memory word.
inline std::vector<std::uint32_t> copy_list(std::uint64_t address, std::uint32_t value) {
    char source[64];
    std::snprintf(source, sizeof source, "copy *0x%08llx@32, 0x%x@32",
                  static_cast<unsigned long long>(address), value);
    return dcl::assembler::assemble(source, [](const std::string&) { return -1; });
}

// A command-list request: version 1, the words given, then the list's words.
inline bytes list_payload(const std::vector<std::uint32_t>& head,
                          const std::vector<std::uint32_t>& list = {}) {
    bytes payload(4 * (1 + head.size() + list.size()), 0);
    put32(payload, 0, 1);
    std::size_t at = 4;
    for (std::uint32_t word : head) {
        put32(payload, at, word);
        at += 4;
    }
    for (std::uint32_t word : list) {
        put32(payload, at, word);
        at += 4;
    }
    return payload;
}

constexpr std::uint32_t run_now_event = 0xFFFFFFFFu;
constexpr std::uint32_t every_millisecond = 0xFFFFFFFEu;

// Sets up the list, failing the test when it is refused; its id.
inline std::uint32_t set_up_list(simulator_kind& k, const std::vector<std::uint32_t>& list) {
    const reply r = k.command(63, list_payload({static_cast<std::uint32_t>(list.size())}, list));
    EXPECT_EQ(r.status(), success);
    return r.u32(20);
}

// Clears the word through the host, so that a list's copy shows.
inline void clear_word(simulator_kind& k, std::uint64_t at) {
    ASSERT_EQ(k.command(37, memory_payload(at, 4, 1, le_bytes(0))).status(), success);
}

// Waits (a bounded number of host commands, each after an idle step) until the model's word
// holds the value; whether it did.
inline bool word_becomes(simulator_kind& k, std::uint64_t at, std::uint32_t value) {
    for (int look = 0; look < 400; ++look) {
        if (k.model_word(at) == value) {
            return true;
        }
        ::usleep(5000);
        k.command(0);
        k.command(36, memory_payload(at, 4, 1));
    }
    return k.model_word(at) == value;
}

inline std::vector<effect_row> command_list_rows() {
    return {
        {64, "dcl_run_now", expect::effect,
         "the list runs once at once: the model's word is copied",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             clear_word(k, at);
             const std::vector<std::uint32_t> list = copy_list(at, 0x6464);
             const reply r =
                 k.command(64, list_payload({static_cast<std::uint32_t>(list.size()), 0}, list));
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 1u);
             EXPECT_EQ(k.model_word(at), 0x6464u);
         }},
        {63, "dcl_setup_command_list", expect::effect,
         "the list is kept, not run: the model's word changes only when the list is run",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             clear_word(k, at);
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x6363));
             EXPECT_EQ(k.model_word(at), 0u);
             EXPECT_EQ(k.command(66, list_payload({id, run_now_event})).status(), success);
             EXPECT_EQ(k.model_word(at), 0x6363u);
         }},
        {66, "dcl_attach_command_list", expect::effect,
         "a list attached to the every-millisecond event runs on the idle steps",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             clear_word(k, at);
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x6666));
             const reply event = k.command(68, list_payload({1000, 0}));
             ASSERT_EQ(event.u32(20), every_millisecond);
             EXPECT_EQ(k.command(66, list_payload({id, every_millisecond})).status(), success);
             EXPECT_TRUE(word_becomes(k, at, 0x6666u));
             EXPECT_EQ(k.command(67, list_payload({id, every_millisecond})).status(), success);
         }},
        {67, "dcl_detach_command_list", expect::effect,
         "a detached list no longer runs on the idle steps",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x6767));
             ASSERT_EQ(k.command(66, list_payload({id, every_millisecond})).status(), success);
             ASSERT_TRUE(word_becomes(k, at, 0x6767u));
             EXPECT_EQ(k.command(67, list_payload({id, every_millisecond})).status(), success);
             clear_word(k, at);
             EXPECT_FALSE(word_becomes(k, at, 0x6767u));
         }},
        {65, "dcl_remove_command_list", expect::effect,
         "a removed list is gone: running it is refused and the model's word stays",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             clear_word(k, at);
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x6565));
             EXPECT_EQ(k.command(65, list_payload({id})).status(), success);
             const reply run = k.command(66, list_payload({id, run_now_event}));
             EXPECT_EQ(run.category(), 2u);
             EXPECT_NE(run.error_text().find("Unknown command list id"), std::string::npos)
                 << run.error_text();
             EXPECT_EQ(k.model_word(at), 0u);
         }},
        {68, "dcl_setup_timed_event", expect::effect,
         "a period of 1000 microseconds is the every-millisecond event, which the idle steps raise",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             clear_word(k, at);
             const reply r = k.command(68, list_payload({1000, 0}));
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(20), every_millisecond);
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x6868));
             ASSERT_EQ(k.command(66, list_payload({id, r.u32(20)})).status(), success);
             EXPECT_TRUE(word_becomes(k, at, 0x6868u));
             EXPECT_EQ(k.command(67, list_payload({id, r.u32(20)})).status(), success);
         }},
        {69, "dcl_remove_event", expect::no_op,
         "removing an event on a simulator target removes neither the event nor its lists",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x6969));
             ASSERT_EQ(k.command(66, list_payload({id, every_millisecond})).status(), success);
             EXPECT_EQ(k.command(69, list_payload({every_millisecond})).status(), success);
             clear_word(k, at);
             EXPECT_TRUE(word_becomes(k, at, 0x6969u));
             EXPECT_EQ(k.command(67, list_payload({id, every_millisecond})).status(), success);
         }},
        {70, "dcl_flush_all", expect::effect,
         "every list and attachment is dropped: nothing runs any more and ids start again at 1",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 28;
             const std::uint32_t id = set_up_list(k, copy_list(at, 0x7070));
             ASSERT_EQ(k.command(66, list_payload({id, every_millisecond})).status(), success);
             ASSERT_TRUE(word_becomes(k, at, 0x7070u));
             EXPECT_EQ(k.command(70, list_payload({})).status(), success);
             clear_word(k, at);
             EXPECT_FALSE(word_becomes(k, at, 0x7070u));
             EXPECT_EQ(set_up_list(k, copy_list(at, 0x7071)), 1u);
         }},
    };
}

// ---------------------------------------------------------------------------------------------
// Rows that every simulator target answers alike.

inline std::vector<effect_row> common_rows() {
    std::vector<effect_row> rows = {
        no_op_row(0, "no_operation", "the null command does nothing on a simulator target"),
        {1, "connect_again", expect::no_op,
         "a simulator target leaves the connection to the session: a second connect changes "
         "nothing on the target",
         [](simulator_kind& k) {
             const std::string before = k.state_text();
             const reply r = k.exchange(loopback_test::connect_request(
                 simulator_raw_host::host_identity, ::getpid(), "end to end", 0, 0x5eedc0de));
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.data.size(), 536u);
             EXPECT_EQ(k.state_text(), before);
         }},
        {2, "xq_reset_rebuilds_the_targets", expect::effect,
         "the session's targets are built again: a setting changed before is back at its "
         "default",
         [](simulator_kind& k) {
             ASSERT_EQ(k.command(10, write_setting_payload("Timeout Scale", 77)).status(), success);
             ASSERT_EQ(setting_value(setting(k, "Timeout Scale")), 77u);
             EXPECT_EQ(k.command(host_number::xq_reset).status(), success);
             const reply after = setting(k, "Timeout Scale");
             EXPECT_EQ(after.status(), success);
             EXPECT_EQ(setting_value(after), 50u);
             // The rebuilt target answers the host again.
             k.command(35);
         }},
        no_op_row(3, "autodetect",
                  "a simulator target has nothing to detect: the session's targets are known"),
        {4, "probe_tdd", expect::no_op,
         "the session answers the target description from its layout; the target does "
         "nothing",
         [](simulator_kind& k) {
             const std::string before = k.state_text();
             const reply r = k.command(host_number::probe_tdd);
             EXPECT_EQ(r.status(), success);
             // The description's header and one SoC record at least.
             EXPECT_GE(r.data.size(), 16u + 12u + 40u);
             EXPECT_EQ(k.state_text(), before);
         }},
        no_op_row(5, "load_tdd",
                  "a simulator target's description comes from the simulator and is not loaded"),
        {6, "read_probe_info", expect::no_op,
         "the session answers as the virtual probe; the target does nothing",
         [](simulator_kind& k) {
             const std::string before = k.state_text();
             const reply r = k.command(host_number::read_probe_info);
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.text(16, 16), "Virtual Probe");
             EXPECT_EQ(k.state_text(), before);
         }},
        {8, "read_setting_list", expect::effect, "the names of the target's settings",
         [](simulator_kind& k) {
             const reply r = k.command(8, bytes(4, 0));
             EXPECT_EQ(r.status(), success);
             const std::string names = r.text(16);
             for (const char* name :
                  {"Idle Polling Enabled", "Verbose Logging", "JTAG Clock", "Timeout Scale"}) {
                 EXPECT_NE(names.find(name), std::string::npos) << name << " in " << names;
             }
         }},
        {9, "read_setting", expect::effect, "the value the host last gave the setting",
         [](simulator_kind& k) {
             ASSERT_EQ(k.command(10, write_setting_payload("JTAG Clock", 12345)).status(), success);
             const reply r = setting(k, "JTAG Clock");
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 4u);
             EXPECT_EQ(r.u32(20), 4u);
             EXPECT_EQ(setting_value(r), 12345u);
         }},
        error_row(9, "read_setting_unknown", "a setting the target does not hold",
                  setting_name("No Such Setting"), {2, 3, "Setting No Such Setting is not valid"}),
        {10, "write_setting", expect::effect, "the setting holds the value the host gave it",
         [](simulator_kind& k) {
             ASSERT_EQ(k.command(10, write_setting_payload("Timeout Scale", 61)).status(), success);
             EXPECT_EQ(setting_value(setting(k, "Timeout Scale")), 61u);
             ASSERT_EQ(k.command(10, write_setting_payload("Timeout Scale", 50)).status(), success);
         }},
        no_op_row(11, "write_setting_list",
                  "a simulator target takes its settings one at a time; a list changes nothing"),
        {12, "get_xq_mode", expect::effect,
         "a simulator session is always in mode 1; the target does nothing",
         [](simulator_kind& k) {
             const std::string before = k.state_text();
             const reply r = k.command(host_number::get_xq_mode);
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 1u);
             EXPECT_EQ(k.state_text(), before);
         }},
        {13, "enable_core", expect::effect,
         "a disabled core is not reached (the model sees no access) until it is enabled again",
         [](simulator_kind& k) {
             bytes off(4, 0);
             bytes on(4, 0);
             put32(on, 0, 1);
             ASSERT_EQ(k.command(13, off).status(), success);
             const std::string before = k.state_text();
             EXPECT_EQ(k.command(36, memory_payload(k.memory_address(), 4, 1)).status(),
                       triple(2, 9, "Command not available when the core is disabled"));
             EXPECT_EQ(k.state_text(), before);
             ASSERT_EQ(k.command(13, on).status(), success);
             const reply r = k.command(36, memory_payload(k.memory_address(), 4, 1));
             EXPECT_EQ(r.status(), success);
             ASSERT_EQ(r.data.size(), 20u);
             EXPECT_EQ(le32(r.data, 16), k.model_word(k.memory_address()));
         }},
        {14, "read_diagnostic_file_list", expect::effect,
         "the target's files: the session's logs and the link's statistics",
         [](simulator_kind& k) {
             const reply r = k.command(host_number::read_diagnostic_file_list);
             EXPECT_EQ(r.status(), success);
             const std::string names = r.text(16);
             for (const char* name :
                  {"Target Comms Statistics", "Target Memory Configuration", "XQ Boot Log"}) {
                 EXPECT_NE(names.find(name), std::string::npos) << name << " in " << names;
             }
         }},
        {15, "read_diagnostic_file", expect::effect,
         "the memory configuration names the memory the target's model serves",
         [](simulator_kind& k) {
             const reply r = k.command(host_number::read_diagnostic_file,
                                       diagnostic_file_payload("Target Memory Configuration"));
             EXPECT_EQ(r.status(), success);
             EXPECT_GT(r.u32(16), 1u);
             EXPECT_FALSE(r.text(20).empty());
         }},
        {16, "jtag_scan_echoes", expect::effect,
         "simulator targets have no TAP: the scan data comes back as sent and the model does "
         "not change",
         [](simulator_kind& k) {
             const std::string before = k.state_text();
             bytes scan(12, 0);
             put32(scan, 4, 5);
             put32(scan, 8, 9);
             scan.push_back(0xA5);
             scan.push_back(0x3C);
             scan.push_back(0x77);
             const reply r = k.command(16, scan);
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(bytes(r.data.begin() + 16, r.data.end()), (bytes{0xA5, 0x3C}));
             EXPECT_EQ(k.state_text(), before);
             // Idle processing starts again with the next inquiry.
             k.command(35);
         }},
        error_row(32, "reset_type_unknown", "reset types beyond 6 are refused", {0, 0, 0, 7},
                  {2, 3, "Unsuppored reset type 7"}),
        no_op_row(38, "read_memory_list", "a simulator target does not serve memory lists",
                  bytes(4, 0)),
        no_op_row(39, "write_memory_list", "a simulator target does not serve memory lists",
                  bytes(4, 0)),
        error_row(40, "read_mod_write_atomic", "atomic read-modify-writes are refused",
                  read_mod_write_payload(0, 4, 0, 0, 0, true),
                  {2, 9, "Atomic read modify writes are not supported"}),
        {46, "write_channel", expect::effect,
         "the channel takes the host's bytes: its free space shrinks by their count",
         [](simulator_kind& k) {
             const reply before = k.command(47, channel_payload(1));
             ASSERT_EQ(before.status(), success);
             bytes payload = channel_payload(1, 5);
             const std::string text = "hello";
             payload.insert(payload.end(), text.begin(), text.end());
             const reply r = k.command(46, payload);
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 5u);
             EXPECT_EQ(k.command(47, channel_payload(1)).u32(20), before.u32(20) - 5);
         }},
        {47, "channel_status", expect::effect,
         "nothing waits for the host until the target writes; the free space is the channel's",
         [](simulator_kind& k) {
             const reply r = k.command(47, channel_payload(2));
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 0u);
             EXPECT_GT(r.u32(20), 0u);
         }},
        {45, "read_channel", expect::effect,
         "the host reads what waits in the channel: the target wrote nothing, so no bytes",
         [](simulator_kind& k) {
             const reply r = k.command(45, channel_payload(2, 100));
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 0u);
             EXPECT_EQ(r.data.size(), 20u);
             EXPECT_EQ(k.command(35).data[48], 0) << "the inquiry shows channel data waiting";
         }},
        error_row(53, "get_tc_status", "thread context status is refused on simulators", {},
                  {2, 2, "get_tc_status support has not yet been implemented for simulators"}),
        no_op_row(56, "bind_tc", "a simulator target binds no thread contexts", bytes(12, 0)),
        no_op_row(57, "flash_start", "a virtual probe has no firmware to reprogram", bytes(4, 0)),
        no_op_row(58, "flash_data", "a virtual probe has no firmware to reprogram", bytes(4, 0)),
        no_op_row(59, "flash_end", "a virtual probe has no firmware to reprogram"),
        no_op_row(60, "reserved_60", "the reserved request does nothing on a simulator target",
                  bytes(16, 0)),
        no_op_row(61, "reserved_61", "the reserved request does nothing on a simulator target",
                  bytes(4, 0)),
        no_op_row(71, "reset_event_history", "a simulator target keeps no event history to reset",
                  bytes(8, 0)),
        error_row(80, "configure_trace", "trace is refused on simulators", bytes(24, 0),
                  {2, 2, "configure_trace support has not been implemented"}),
        error_row(81, "poll_trace", "trace is refused on simulators", {},
                  {2, 2, "poll_trace support has not been implemented"}),
        error_row(82, "trace_count", "trace is refused on simulators", bytes(8, 0),
                  {2, 2, "trace_count support has not been implemented"}),
        error_row(89, "remote_breakpoint_type", "breakpoint types other than 0 are refused",
                  bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {2, 3, "unsupported breakpoint type"}),
        error_row(90, "create_team", "teams are refused on simulators", {},
                  {2, 2, "Team support has not been implemented"}),
        error_row(91, "delete_team", "teams are refused on simulators", bytes(4, 0),
                  {2, 2, "Team support has not been implemented"}),
        error_row(92, "list_teams", "teams are refused on simulators", {},
                  {2, 2, "Team support has not been implemented"}),
        no_op_row(93, "read_cache", "a simulator target does not serve cache reads", bytes(17, 0)),
        no_op_row(94, "write_cache", "a simulator target does not serve cache writes",
                  bytes(32, 0)),
        error_row(95, "read_mod_write_registers", "refused on simulators", bytes(32, 0),
                  {2, 2, "read_mod_write_registers has not been implemented"}),
    };
    const std::pair<std::uint16_t, int> flash_devices[] = {
        {96, 80}, {97, 0}, {98, 64}, {99, 64}, {100, 20}};
    const char* const names[] = {"flash_device_configure", "flash_device_list",
                                 "flash_device_settings", "flash_device_remove",
                                 "flash_device_command"};
    for (std::size_t i = 0; i < std::size(flash_devices); ++i) {
        rows.push_back(error_row(flash_devices[i].first, names[i],
                                 "a virtual probe has no flash devices",
                                 bytes(static_cast<std::size_t>(flash_devices[i].second), 0),
                                 {2, 2, "flash_device support has not been implemented"}));
    }
    rows.push_back(error_row(63, "dcl_setup_command_list_version",
                             "command lists of a version other than 1 are refused", bytes(8, 0),
                             {2, 3, "DCL version number (0) is not 1"}));
    const std::vector<effect_row> lists = command_list_rows();
    rows.insert(rows.end(), lists.begin(), lists.end());
    return rows;
}

inline std::vector<effect_row> with(std::vector<effect_row> rows,
                                    const std::vector<effect_row>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Memory rows: every kind's model keeps words the host reads and writes.

inline std::vector<effect_row> memory_rows() {
    return {
        {37, "write_memory_words", expect::effect, "the model holds the written words",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address();
             bytes data = le_bytes(0x600DF00Du);
             const bytes second = le_bytes(0x0BADCAFEu);
             data.insert(data.end(), second.begin(), second.end());
             EXPECT_EQ(k.command(37, memory_payload(at, 4, 2, data)).status(), success);
             EXPECT_EQ(k.model_word(at), 0x600DF00Du);
             EXPECT_EQ(k.model_word(at + 4), 0x0BADCAFEu);
         }},
        {36, "read_memory_words", expect::effect, "the words the model holds",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 12;
             ASSERT_EQ(k.command(37, memory_payload(at, 4, 1, le_bytes(0x13579BDFu))).status(),
                       success);
             const reply r = k.command(36, memory_payload(at, 4, 1));
             EXPECT_EQ(r.status(), success);
             ASSERT_EQ(r.data.size(), 20u);
             EXPECT_EQ(le32(r.data, 16), k.model_word(at));
             EXPECT_EQ(k.model_word(at), 0x13579BDFu);
         }},
        {40, "read_mod_write_word", expect::effect,
         "the masked bits take the new value, the others and the next word keep theirs",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 20;
             bytes data = le_bytes(0x11223344u);
             const bytes next = le_bytes(0x55667788u);
             data.insert(data.end(), next.begin(), next.end());
             ASSERT_EQ(k.command(37, memory_payload(at, 4, 2, data)).status(), success);
             EXPECT_EQ(
                 k.command(40, read_mod_write_payload(at, 4, 0, 0xAABBCCDDu, 0x00FF00FFu)).status(),
                 success);
             EXPECT_EQ(k.model_word(at), 0x11BB33DDu);
             EXPECT_EQ(k.model_word(at + 4), 0x55667788u);
         }},
    };
}

// Requests of fewer bytes than a word, from a word's start: on a memory that moves bytes, they
// change or read those bytes only.
inline std::vector<effect_row> partial_word_rows() {
    return {
        {37, "write_memory_partial_word", expect::effect,
         "three bytes from a word's start change those bytes only",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 8;
             ASSERT_EQ(k.command(37, memory_payload(at, 4, 1, le_bytes(0x44332211u))).status(),
                       success);
             EXPECT_EQ(k.command(37, memory_payload(at, 1, 3, {0xA1, 0xA2, 0xA3})).status(),
                       success);
             EXPECT_EQ(k.model_word(at), 0x44A3A2A1u);
         }},
        {36, "read_memory_partial_word", expect::effect,
         "three bytes from a word's start are the model's bytes there",
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 16;
             ASSERT_EQ(k.command(37, memory_payload(at, 4, 1, le_bytes(0xD4C3B2A1u))).status(),
                       success);
             const reply r = k.command(36, memory_payload(at, 1, 3));
             EXPECT_EQ(r.status(), success);
             const std::uint32_t word = k.model_word(at);
             EXPECT_EQ(bytes(r.data.begin() + 16, r.data.end()),
                       (bytes{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                              static_cast<std::uint8_t>(word >> 16)}));
         }},
    };
}

// The text of a memory request the memory map refuses: memory type 0, the range, the words.
inline std::string unmapped_text(std::uint64_t address, std::uint32_t length, bool write) {
    char text[96];
    std::snprintf(text, sizeof text, "0:[0x%08llx, 0x%08llx)%s",
                  static_cast<unsigned long long>(address),
                  static_cast<unsigned long long>(address + length),
                  write ? "<invalid - no write occurred>" : " <invalid - no read occurred>");
    return text;
}

// On a memory of whole words, requests of fewer bytes are refused before they reach the
// simulator, and the model does not change.
inline std::vector<effect_row> word_only_rows(const char* why) {
    return {
        {37, "write_memory_partial_word", expect::error, why,
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 8;
             const std::string before = k.state_text();
             EXPECT_EQ(k.command(37, memory_payload(at, 1, 3, {0xA1, 0xA2, 0xA3})).status(),
                       triple(2, 3, unmapped_text(at, 3, true)));
             EXPECT_EQ(k.state_text(), before);
         }},
        {36, "read_memory_partial_word", expect::error, why,
         [](simulator_kind& k) {
             const std::uint64_t at = k.memory_address() + 16;
             EXPECT_EQ(k.command(36, memory_payload(at, 1, 3)).status(),
                       triple(2, 3, unmapped_text(at, 3, false)));
         }},
    };
}

// ---------------------------------------------------------------------------------------------
// The MIPS target of the SAP and MDI stand-ins.

// resume (with a step count; 0 runs the core) and suspend of thread 0 of s0c0.
inline reply resume(simulator_kind& k, std::uint32_t steps) {
    bytes payload(4, 0);
    put32(payload, 0, steps);
    const bytes entry = thread_entry();
    payload.insert(payload.end(), entry.begin(), entry.end());
    return k.command(34, payload);
}
inline reply suspend(simulator_kind& k) {
    return k.command(33, thread_entry());
}

inline bytes reset_payload(std::uint32_t type) {
    bytes payload(4, 0);
    put32(payload, 0, type);
    return payload;
}

// A cache operation of one 16-byte line at 0x80080000 (operation 0, no flags).
inline bytes cache_payload() {
    bytes payload(24, 0);
    put64(payload, 0, 0x80080000u);
    put32(payload, 8, 16);
    put32(payload, 16, 1);
    return payload;
}

inline bytes breakpoint_payload(bool insert, std::uint64_t address) {
    bytes payload(16, 0);
    payload[1] = insert ? 1 : 0;
    put64(payload, 8, address);
    return payload;
}

// A register context request (read_context, write_context): no thread context, the kind, the
// size in bytes.
inline bytes context_payload(std::uint32_t kind, std::uint16_t size) {
    bytes payload(14, 0);
    put32(payload, 4, 0xFFFF);
    put32(payload, 8, kind);
    put16(payload, 12, size);
    return payload;
}

// The MIPS32 general context: the 32 general registers, HI, LO, the PC and four CP0 registers.
constexpr std::uint16_t general_context_bytes = 39 * 4;

// The configuration queries: one system; the SoC's identity word and its cores as the stand-in
// has them; the core's byte order (little-endian on every stand-in).
inline std::vector<effect_row> config_rows(const char* soc_why,
                                           std::function<std::uint32_t(simulator_kind&)> identity,
                                           std::uint32_t cores) {
    return {
        {48, "read_system_config", expect::effect, "a simulator session is one system",
         [](simulator_kind& k) {
             const reply r = k.command(48);
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), 1u);
         }},
        {49, "read_soc_config", expect::effect, soc_why,
         [identity, cores](simulator_kind& k) {
             const reply r = k.command(49);
             EXPECT_EQ(r.status(), success);
             EXPECT_EQ(r.u32(16), identity(k));
             EXPECT_EQ(r.u32(20), cores);
         }},
        {50, "read_core_config", expect::effect, "the stand-in's cores are little-endian",
         [](simulator_kind& k) {
             const reply r = k.command(50);
             EXPECT_EQ(r.status(), success);
             ASSERT_EQ(r.data.size(), 45u);
             EXPECT_EQ(r.data[32], 0x5E);
         }},
    };
}

// A processor without caches the host operates, thread contexts, TLB and simulator breakpoints
// refuses those commands, naming the request.
inline std::vector<effect_row> unsupported_rows(const char* why, std::uint64_t breakpoint_at) {
    char breakpoint[128];
    std::snprintf(breakpoint, sizeof breakpoint,
                  "remote_breakpoint(thread=0, insert=1, type=0, address=%08llx) is not "
                  "supported by this target",
                  static_cast<unsigned long long>(breakpoint_at));
    return {
        error_row(51, "cache_operation", why, cache_payload(),
                  {2, 9,
                   "cache_operation(thread=0, address=80080000, line_size=00000010, "
                   "operation=00000000, count=00000001, flags=00000000) is not supported by this "
                   "target"}),
        error_row(52, "get_tcs", why, {},
                  {2, 9, "get_tcs(thread=0) is not supported by this target"}),
        error_row(54, "read_tlb", why, bytes(12, 0),
                  {2, 9, "read_tlb(thread=0, index=0) is not supported by this target"}),
        error_row(55, "write_tlb", why, bytes(48, 0),
                  {2, 9, "write_tlb(thread=0, index=0) is not supported by this target"}),
        error_row(89, "remote_breakpoint", why, breakpoint_payload(true, breakpoint_at),
                  {2, 9, breakpoint}),
    };
}

// The suite of one kind: each row a case of its own, and the check that the table has a row for
// every command the session serves, and no other.
#define XQ_SIMULATOR_EFFECT_TABLE(suite, kind, rows)                                               \
    class suite : public kind_suite<kind> {};                                                      \
    XQ_EFFECT_TABLE_CASES(Rows, suite, rows());                                                    \
    TEST(suite##Coverage, EveryCommandHasARow) {                                                   \
        effect_table::expect_every_command_has_a_row(served_commands(), rows(), #suite);           \
    }

// A general context of four bytes more than the processor's is not read: the refusal is logged
// and the reply holds zeros, whatever an earlier reply left behind.
inline effect_row context_of_another_size_row(std::uint16_t general_bytes) {
    return {
        43, "read_context_of_another_size", expect::no_op,
        "a context whose size is not the processor's is logged and not read; the host gets "
        "zeros",
        [general_bytes](simulator_kind& k) {
            // A reply with bytes that are not zero goes first.
            ASSERT_EQ(k.command(37, memory_payload(k.memory_address(), 4, 1, le_bytes(0xFFFFFFFFu)))
                          .status(),
                      success);
            ASSERT_EQ(k.command(36, memory_payload(k.memory_address(), 4, 64)).status(), success);
            const std::uint16_t size = static_cast<std::uint16_t>(general_bytes + 4);
            const std::string before = k.state_text();
            const reply r = k.command(43, context_payload(0, size));
            EXPECT_EQ(r.status(), success);
            ASSERT_EQ(r.data.size(), 16u + size);
            EXPECT_EQ(bytes(r.data.begin() + 16, r.data.end()), bytes(size, 0));
            EXPECT_EQ(k.state_text(), before);
        }};
}

inline std::vector<effect_row> mips_rows() {
    return with(
        config_rows(
            "the MIPS processor's identity and the one core the stand-in simulates",
            [](simulator_kind&) { return 0xF154F00Du; }, 1),
        {
            {32, "reset_soft", expect::effect, "the model's core is reset once, back at its entry",
             [](simulator_kind& k) {
                 const std::uint64_t resets = k.state_count("target_resets");
                 EXPECT_EQ(k.command(32, reset_payload(1)).status(), success);
                 EXPECT_EQ(k.state_count("target_resets"), resets + 1);
             }},
            {32, "reset_hard", expect::effect,
             "the link starts the simulator afresh: a new simulator process serves the core",
             [](simulator_kind& k) {
                 const std::uint64_t process = k.state_number("process", 10);
                 EXPECT_EQ(k.command(32, reset_payload(3)).status(), success);
                 k.command(inquiry_command);
                 EXPECT_NE(k.state_number("process", 10), process);
                 EXPECT_EQ(k.state_count("running"), 0u);
             }},
            {33, "suspend_halts", expect::effect, "the model's core stops running",
             [](simulator_kind& k) {
                 ASSERT_EQ(resume(k, 0).status(), success);
                 ASSERT_EQ(k.state_count("running"), 1u);
                 EXPECT_EQ(suspend(k).status(), success);
                 EXPECT_EQ(k.state_count("running"), 0u);
             }},
            {34, "resume_runs", expect::effect, "the model's core runs",
             [](simulator_kind& k) {
                 EXPECT_EQ(resume(k, 0).status(), success);
                 EXPECT_EQ(k.state_count("running"), 1u);
                 EXPECT_EQ(suspend(k).status(), success);
             }},
            {34, "resume_steps_one_instruction", expect::effect,
             "the model's core executes one instruction and stops at the next",
             [](simulator_kind& k) {
                 const std::uint64_t pc = k.state_number("pc");
                 EXPECT_EQ(resume(k, 1).status(), success);
                 k.command(35);
                 EXPECT_EQ(k.state_count("running"), 0u);
                 EXPECT_NE(k.state_number("pc"), pc);
             }},
            {35, "inquiry_reports_the_stop", expect::effect,
             "a halted core is reported stopped at the model's PC",
             [](simulator_kind& k) {
                 const reply r = k.command(35);
                 EXPECT_EQ(r.status(), success);
                 EXPECT_NE(r.u32(28), 0u) << "reported running";
                 EXPECT_EQ(r.u32(20), static_cast<std::uint32_t>(k.state_number("pc")));
             }},
            {41, "write_registers", expect::effect, "the model's general register holds the value",
             [](simulator_kind& k) {
                 EXPECT_EQ(k.command(41, register_payload({9}, {0x600DF00Du})).status(), success);
                 EXPECT_EQ(k.state_number("gpr_9"), 0x600DF00Du);
             }},
            {42, "read_registers", expect::effect, "the model's general register",
             [](simulator_kind& k) {
                 ASSERT_EQ(k.command(41, register_payload({10}, {0x2468ACE0u})).status(), success);
                 const reply r = k.command(42, register_payload({10}));
                 EXPECT_EQ(r.status(), success);
                 ASSERT_EQ(r.data.size(), 20u);
                 EXPECT_EQ(le32(r.data, 16), k.state_number("gpr_10"));
                 EXPECT_EQ(le32(r.data, 16), 0x2468ACE0u);
             }},
            {41, "write_registers_several", expect::effect,
             "the model's general registers hold the values, each its own",
             [](simulator_kind& k) {
                 EXPECT_EQ(k.command(41, register_payload({13, 14, 15},
                                                          {0x13131313u, 0x14141414u, 0x15151515u}))
                               .status(),
                           success);
                 EXPECT_EQ(k.state_number("gpr_13"), 0x13131313u);
                 EXPECT_EQ(k.state_number("gpr_14"), 0x14141414u);
                 EXPECT_EQ(k.state_number("gpr_15"), 0x15151515u);
             }},
            {42, "read_registers_several", expect::effect, "the model's general registers",
             [](simulator_kind& k) {
                 ASSERT_EQ(k.command(41, register_payload({16}, {0x16161616u})).status(), success);
                 ASSERT_EQ(k.command(41, register_payload({17}, {0x17171717u})).status(), success);
                 const reply r = k.command(42, register_payload({16, 17}));
                 EXPECT_EQ(r.status(), success);
                 EXPECT_EQ(le32(r.data, 16), k.state_number("gpr_16"));
                 EXPECT_EQ(le32(r.data, 20), k.state_number("gpr_17"));
                 EXPECT_EQ(le32(r.data, 20), 0x17171717u);
             }},
            context_of_another_size_row(general_context_bytes),
            {89, "remote_breakpoint", expect::effect,
             "the model keeps one breakpoint more while it is inserted, and drops it on removal",
             [](simulator_kind& k) {
                 const std::uint64_t at = 0xFFFFFFFF80080000u;
                 const std::uint64_t before = k.state_count("breakpoints");
                 EXPECT_EQ(k.command(89, breakpoint_payload(true, at)).status(), success);
                 EXPECT_EQ(k.state_count("breakpoints"), before + 1);
                 EXPECT_EQ(k.command(89, breakpoint_payload(false, at)).status(), success);
                 EXPECT_EQ(k.state_count("breakpoints"), before);
             }},
            {43, "read_context_general", expect::effect,
             "the general context begins with the model's general registers",
             [](simulator_kind& k) {
                 ASSERT_EQ(k.command(41, register_payload({11}, {0x5A5A1234u})).status(), success);
                 const reply r = k.command(43, context_payload(0, general_context_bytes));
                 EXPECT_EQ(r.status(), success);
                 ASSERT_EQ(r.data.size(), 16u + general_context_bytes);
                 for (std::uint32_t g = 1; g < 32; ++g) {
                     EXPECT_EQ(le32(r.data, 16 + 4 * g), k.state_number("gpr_" + std::to_string(g)))
                         << "$" << g;
                 }
             }},
            {44, "write_context_general", expect::effect,
             "the model's general registers take the context's values",
             [](simulator_kind& k) {
                 const reply r = k.command(43, context_payload(0, general_context_bytes));
                 ASSERT_EQ(r.status(), success);
                 bytes context(r.data.begin() + 16, r.data.end());
                 ASSERT_EQ(context.size(), general_context_bytes);
                 put32_le(context, 4 * 12, 0xC0DE0012u);
                 bytes payload = context_payload(0, general_context_bytes);
                 payload.insert(payload.end(), context.begin(), context.end());
                 EXPECT_EQ(k.command(44, payload).status(), success);
                 EXPECT_EQ(k.state_number("gpr_12"), 0xC0DE0012u);
             }},
            error_row(54, "read_tlb", "the simulated MIPS32 core has no TLB", bytes(12, 0),
                      {2, 3, "Specified memory is not mapped"}),
            error_row(55, "write_tlb", "the simulated MIPS32 core has no TLB", bytes(48, 0),
                      {2, 3, "Specified memory is not mapped"}),
        });
}

// A memory that moves bytes (the simulated MIPS core's physical memory, the XQtiny device's
// memory): requests of any length, from any address.
inline std::vector<effect_row> byte_rows() {
    return with(
        partial_word_rows(),
        {
            {37, "write_memory_misaligned", expect::effect,
             "two bytes across a word boundary change those bytes only",
             [](simulator_kind& k) {
                 const std::uint64_t at = k.memory_address() + 24;
                 bytes words = le_bytes(0x44332211u);
                 const bytes next = le_bytes(0x88776655u);
                 words.insert(words.end(), next.begin(), next.end());
                 ASSERT_EQ(k.command(37, memory_payload(at, 4, 2, words)).status(), success);
                 EXPECT_EQ(k.command(37, memory_payload(at + 3, 1, 2, {0xA4, 0xA5})).status(),
                           success);
                 EXPECT_EQ(k.model_word(at), 0xA4332211u);
                 EXPECT_EQ(k.model_word(at + 4), 0x887766A5u);
             }},
            {36, "read_memory_misaligned", expect::effect,
             "two bytes across a word boundary are the model's bytes there",
             [](simulator_kind& k) {
                 const std::uint64_t at = k.memory_address() + 24;
                 const reply r = k.command(36, memory_payload(at + 3, 1, 2));
                 EXPECT_EQ(r.status(), success);
                 EXPECT_EQ(bytes(r.data.begin() + 16, r.data.end()),
                           (bytes{static_cast<std::uint8_t>(k.model_word(at) >> 24),
                                  static_cast<std::uint8_t>(k.model_word(at + 4))}));
             }},
        });
}

} // namespace simulator_effects
