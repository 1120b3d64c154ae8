#pragma once

// The rows of the effect table that every kind of core served by the probe command handler
// shares: the commands that act on the probe itself (its identity, logs, settings list, firmware
// upgrade, teams) and those that change nothing on any target. A kind's table starts with these
// and adds its own.
//
// The fixture gives `Nail::IDevice& device()`, `Nail::TargetSelector target()`, `void halted()`
// (the target stopped, as its model shows) and `snapshot()`: the model's state that the rows
// compare before and after (equality-comparable).

#include "protocol/messages/tsl_flash_trace_commands.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/host_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace host_requests {

// A request that must leave the halted target's model as it was.
template <std::uint16_t Id, class Fixture>
void expect_no_change(Fixture& f, const payload& p) {
    f.halted();
    const auto before = f.snapshot();
    send<Id>(f.device(), f.target(), p);
    EXPECT_TRUE(f.snapshot() == before) << "the model changed";
}

template <class Fixture>
std::vector<effect_table::row<Fixture>> probe_level_rows() {
    using effect_table::expect;
    return {
        {0, "NoOperation", expect::no_op,
         "the empty command only answers; the target's model stays as it was",
         [](Fixture& f) { expect_no_change<0>(f, {}); }},
        {1, "ConnectOnAnOpenConnection", expect::no_op,
         "a connect that reaches the command handler answers with zeroed fields and reads none",
         [](Fixture& f) {
             f.halted();
             const auto before = f.snapshot();
             const reply r = send<1>(f.device(), f.target(), payload().text("someone", 524));
             EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(520, 0));
             EXPECT_TRUE(f.snapshot() == before) << "the model changed";
         }},
        {6, "ReadProbeInfo", expect::effect, "the virtual probe's identity, its data little-endian",
         [](Fixture& f) {
             const reply r = send<6>(f.device(), f.target());
             ASSERT_GE(r.bytes.size(), 185u);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data()), 13),
                       "Virtual Probe");
             EXPECT_EQ(r.bytes[180], 0x5E);
         }},
        {8, "ReadSettingList", expect::effect, "the list names the settings of the probe",
         [](Fixture& f) {
             const std::string list = f.device().ReadSettingList(f.target());
             EXPECT_NE(list.find("polling"), std::string::npos) << list;
         }},
        {9, "ReadSetting", expect::effect, "a setting reads as it was last written",
         [](Fixture& f) {
             const std::uint32_t was = static_cast<std::uint32_t>(
                 f.device().ReadSetting(f.target(), "polling").to_uint64());
             for (const std::uint32_t value : {was == 0 ? 1u : 0u, was}) {
                 f.device().WriteSetting(f.target(), "polling", integer_variant(value),
                                         Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
                 EXPECT_EQ(f.device().ReadSetting(f.target(), "polling").to_uint64(), value);
             }
         }},
        {11, "WriteSettingList", expect::error,
         "category 2, code 9 \"write_setting_list has not yet been implemented.\"",
         [](Fixture& f) {
             expect_error([&] { send<11>(f.device(), f.target(), payload().u32(0)); }, 2, 9,
                          "write_setting_list has not yet been implemented.");
         }},
        {12, "GetXqMode", expect::effect, "the probe serves cores: core mode",
         [](Fixture& f) { EXPECT_EQ(f.device().GetXQMode(), 1u); }},
        {14, "ReadDiagnosticFileList", expect::effect, "the five logs of the server, by name",
         [](Fixture& f) {
             EXPECT_EQ(f.device().ReadDiagnosticFileList(f.target()),
                       "XQ Info Log\nXQ Error Log\nXQ Verbose Log\nXQ JTAG Log\nXQ Mem Log");
         }},
        {15, "ReadDiagnosticFile", expect::effect,
         "the info log holds the server's start; a log of no such name is empty",
         [](Fixture& f) {
             EXPECT_FALSE(f.device().ReadDiagnosticFile(f.target(), "XQ Info Log").empty());
             const reply r = send<15>(f.device(), f.target(),
                                      payload().u32(0).u32(100).text("No Such Log", 12));
             EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
         }},
        {57, "FlashStart", expect::effect,
         "an upgrade is open: the announced bytes are taken, then the image's check refuses it",
         [](Fixture& f) {
             send<57>(f.device(), f.target(), payload().u32(64));
             send<58>(f.device(), f.target(),
                      payload().u32(64).bytes(std::vector<std::uint8_t>(64, 0)));
             expect_error([&] { send<59>(f.device(), f.target()); }, 2, 1, "");
         }},
        {58, "FlashDataWithoutStart", expect::error, "category 2, code 1: no upgrade is open",
         [](Fixture& f) {
             expect_error(
                 [&] {
                     send<58>(f.device(), f.target(), payload().u32(4).bytes({1, 2, 3, 4}));
                 },
                 2, 1, "");
         }},
        {59, "FlashEndWithoutStart", expect::error, "category 2, code 1: no upgrade is open",
         [](Fixture& f) { expect_error([&] { send<59>(f.device(), f.target()); }, 2, 1, ""); }},
        {60, "Reserved60", expect::no_op,
         "the reserved command with a long enough payload answers a bare header and changes "
         "nothing",
         [](Fixture& f) { expect_no_change<60>(f, payload().u32(1).u64(2).u32(3)); }},
        {61, "Reserved61", expect::no_op,
         "the reserved command with a long enough payload answers a bare header and changes "
         "nothing",
         [](Fixture& f) {
             expect_no_change<61>(f, payload().u32(1).bytes({1, 2, 3}));
         }},
        {89, "RemoteBreakpoint", expect::no_op,
         "remote breakpoints are answered with a bare header and change nothing",
         [](Fixture& f) {
             expect_no_change<89>(f, payload().u8(0).u8(1).u8(0).u8(0).u32(4).u64(0x1000));
         }},
        {91, "DeleteTeam", expect::effect, "the team is no longer listed",
         [](Fixture& f) {
             const std::uint32_t team = f.device().CreateTeam({f.target()});
             EXPECT_EQ(f.device().ListTeams().count(team), 1u);
             f.device().DeleteTeam(team);
             EXPECT_EQ(f.device().ListTeams().count(team), 0u);
         }},
        {92, "ListTeams", expect::effect, "no teams: an empty list",
         [](Fixture& f) { EXPECT_TRUE(f.device().ListTeams().empty()); }},
    };
}

// A command list of one command that stops the thread it runs on, and the events it is
// attached to: run it at once, and the probe's idle step.
constexpr std::uint32_t dcl_suspend = 0x07000000u;
constexpr std::uint32_t dcl_run_now = 0xFFFFFFFFu;
constexpr std::uint32_t dcl_idle_event = 0xFFFFFFFEu;

// What attaching a list that does not exist answers.
inline std::string unknown_list_text(std::uint32_t list) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", list);
    return std::string("DCL Exception in dcl_attach_command_list : Unknown command list id : ") +
           id;
}

// The rows of the command-list commands on a kind of core that runs command lists: each list
// holds one suspend, so that its run shows as the target stopping. Besides the members above the
// fixture gives `void let_run()` (the target running, as its model shows), `bool model_halted()`
// and `bool halts_by_itself()` (whether the running target stops within a second while the
// probe is left idle).
template <class Fixture>
std::vector<effect_table::row<Fixture>> command_list_rows() {
    using effect_table::expect;
    return {
        {63, "DclSetupCommandList", expect::effect,
         "the list set up (one suspend) runs when attached to run now: the target stops",
         [](Fixture& f) {
             f.let_run();
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclAttachCommandList(f.target(), list, dcl_run_now);
             EXPECT_TRUE(f.model_halted());
             f.device().DclFlushAll(f.target());
         }},
        {64, "DclRunNow", expect::error, "category 2, code 9 \"command not supported\"",
         [](Fixture& f) {
             f.let_run();
             expect_error([&] { f.device().DclRunNow(f.target(), {dcl_suspend}, {0}); }, 2, 9,
                          "command not supported");
             EXPECT_FALSE(f.model_halted());
         }},
        {65, "DclRemoveCommandList", expect::effect,
         "a removed list is gone: attaching it is refused and the running target is left alone",
         [](Fixture& f) {
             f.let_run();
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclRemoveCommandList(f.target(), list);
             expect_error([&] { f.device().DclAttachCommandList(f.target(), list, dcl_run_now); },
                          2, 3, unknown_list_text(list));
             EXPECT_FALSE(f.model_halted());
             f.device().DclFlushAll(f.target());
         }},
        {66, "DclAttachCommandList", expect::effect,
         "a list attached to the idle event runs in the probe's idle step: the target stops",
         [](Fixture& f) {
             f.let_run();
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclAttachCommandList(f.target(), list, dcl_idle_event);
             EXPECT_TRUE(f.halts_by_itself());
             f.device().DclFlushAll(f.target());
         }},
        {67, "DclDetachCommandList", expect::effect,
         "a list detached from the idle event no longer runs: the target keeps running",
         [](Fixture& f) {
             f.halted();
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclAttachCommandList(f.target(), list, dcl_idle_event);
             f.device().DclDetachCommandList(f.target(), list, dcl_idle_event);
             f.let_run();
             EXPECT_FALSE(f.halts_by_itself());
             f.device().DclFlushAll(f.target());
         }},
        {68, "DclSetupTimedEvent", expect::effect,
         "a list attached to the timed event runs when its period has passed: the target stops",
         [](Fixture& f) {
             f.let_run();
             const std::uint32_t event = f.device().DclSetupTimedEvent(f.target(), 50000, 1);
             EXPECT_GE(static_cast<std::int32_t>(event), -0x7FFFFFFF);
             EXPECT_LE(static_cast<std::int32_t>(event), -48);
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclAttachCommandList(f.target(), list, event);
             EXPECT_TRUE(f.halts_by_itself());
             f.device().DclFlushAll(f.target());
         }},
        {69, "DclRemoveEvent", expect::effect,
         "a removed timed event no longer runs its lists: the target keeps running",
         [](Fixture& f) {
             f.halted();
             const std::uint32_t event = f.device().DclSetupTimedEvent(f.target(), 50000, 1);
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclAttachCommandList(f.target(), list, event);
             f.device().DclRemoveEvent(f.target(), event);
             f.let_run();
             EXPECT_FALSE(f.halts_by_itself());
             f.device().DclFlushAll(f.target());
         }},
        {70, "DclFlushAll", expect::effect,
         "every list is gone: attaching one is refused and list ids start at 1 again",
         [](Fixture& f) {
             f.halted();
             f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclFlushAll(f.target());
             expect_error([&] { f.device().DclAttachCommandList(f.target(), list, dcl_run_now); },
                          2, 3, unknown_list_text(list));
             EXPECT_EQ(f.device().DclSetupCommandList(f.target(), {dcl_suspend}), 1u);
             f.device().DclFlushAll(f.target());
         }},
    };
}

// A row of a request the kind does not serve: category 2, code 9 "command not supported".
template <class Fixture>
effect_table::row<Fixture> not_supported_row(std::uint16_t command, const char* name,
                                             const char* why,
                                             std::function<void(Fixture&)> request) {
    return {command, name, effect_table::expect::error, why, [request](Fixture& f) {
                expect_error([&] { request(f); }, 2, 9, "command not supported");
            }};
}

// The rows that cores behind a debug port of the Korva family share, each parameterised by what
// differs between the kinds: the words naming the core (or its thread) in the row's text, and
// the address of a scratch word in its memory. Besides the members above the fixture gives
// `std::uint32_t idcode()` (the port's IDCODE as the chain holds it) and `void stop_polling()`.
namespace port_rows {

// `left` names what the probe reset leaves as it was ("the core's thread").
template <class Fixture>
effect_table::row<Fixture> reset_probe(const std::string& left) {
    return {2, "ResetProbe", effect_table::expect::effect,
            effect_table::kept_text("the probe lets go of its targets: core commands are refused "
                                    "until the chain is detected again, and " +
                                    left + " is left as it was"),
            [](Fixture& f) {
                f.halted();
                const auto before = f.snapshot();
                send<2>(f.device(), f.target());
                expect_error([&] { f.device().InquiryTarget(f.target(), 0); }, 2, 9,
                             "Command not allowed yet");
                EXPECT_TRUE(f.snapshot() == before);
                f.device().AutoDetect({});
                f.stop_polling();
            }};
}

// A probe reset lets the chain be detected anew, by autodetection or from the table the probe
// gave back, and each is refused while the targets are in place. `core` names the core found
// again ("the port's core"), `reached` says how its memory is read back afterwards ("its memory
// is reached"), through the fixture's `words read_data_words(address, count)` at `address` after
// `set_word(address, value)` on the model.
template <class Fixture>
effect_table::row<Fixture> autodetect(const std::string& core, const std::string& reached,
                                      std::uint32_t address) {
    return {3, "Autodetect", effect_table::expect::effect,
            effect_table::kept_text("a probe reset lets the chain be found anew: " + core +
                                    " is core 0 again and " + reached +
                                    "; without the reset the detection is refused"),
            [address](Fixture& f) {
                expect_error([&] { send<3>(f.device(), f.target()); }, 2, 9,
                             "Reset the XQ before issuing autodetect");
                send<2>(f.device(), f.target());
                send<3>(f.device(), f.target());
                f.stop_polling();
                f.halted();
                f.set_word(address, 0x13572468u);
                EXPECT_EQ(f.read_data_words(address, 1), (std::vector<std::uint32_t>{0x13572468u}));
            }};
}
template <class Fixture>
effect_table::row<Fixture> load_tdd(const std::string& reached, std::uint32_t address) {
    return {5, "LoadTdd", effect_table::expect::effect,
            effect_table::kept_text("after a probe reset the table the probe gave back rebuilds "
                                    "the same target: " +
                                    reached + "; with targets in place the load is refused"),
            [address](Fixture& f) {
                const std::vector<std::uint32_t> table = f.device().ProbeTDD();
                expect_error([&] { f.device().LoadTDD(table); }, 2, 9,
                             "Cannot load table in this mode");
                send<2>(f.device(), f.target());
                const redetected_afterwards again(f.device());
                f.device().LoadTDD(table);
                EXPECT_EQ(f.device().GetXQMode(), 2u);
                f.stop_polling();
                f.device().Reset(f.target(), Nail::ResetType::hard_halt, true);
                f.set_word(address, 0x24681357u);
                EXPECT_EQ(f.read_data_words(address, 1), (std::vector<std::uint32_t>{0x24681357u}));
            }};
}

// The probe left to itself: with polling off, it scans the port no more while the host is idle
// (the fixture's `std::uint64_t port_scans()` counts the scans).
template <class Fixture>
effect_table::row<Fixture> polling_off() {
    return {10, "WriteSetting", effect_table::expect::effect,
            "with polling off, XQ-sim no longer scans the port while the host is idle",
            [](Fixture& f) {
                f.stop_polling();
                f.halted();
                const std::uint64_t before = f.port_scans();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(f.port_scans(), before);
            }};
}

// `whose` names the chain's device ("the port's").
template <class Fixture>
effect_table::row<Fixture> probe_tdd(const std::string& whose) {
    return {4, "ProbeTdd", effect_table::expect::effect,
            effect_table::kept_text("the table names " + whose + " IDCODE as the chain holds it"),
            [](Fixture& f) {
                const std::vector<std::uint32_t> table = f.device().ProbeTDD();
                EXPECT_NE(std::find(table.begin(), table.end(), f.idcode()), table.end());
            }};
}

// `kind` names the core ("a Korva core"); the lists name the word at `address`.
template <class Fixture>
std::vector<effect_table::row<Fixture>> no_memory_lists(const std::string& kind,
                                                        std::uint32_t address) {
    using effect_table::expect;
    using effect_table::kept_text;
    return {
        {38, "ReadMemoryList", expect::no_op,
         kept_text(kind + " serves no memory lists: an accepted list reads nothing and changes "
                          "nothing"),
         [address](Fixture& f) {
             f.halted();
             const auto before = f.snapshot();
             EXPECT_TRUE(
                 send<38>(f.device(), f.target(), memory_list_entry(address)).bytes.empty());
             EXPECT_TRUE(f.snapshot() == before);
         }},
        {39, "WriteMemoryList", expect::no_op,
         kept_text(kind + " serves no memory lists: an accepted list writes nothing"),
         [address](Fixture& f) {
             f.halted();
             const auto before = f.snapshot();
             send<39>(f.device(), f.target(),
                      memory_list_entry(address).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu));
             EXPECT_TRUE(f.snapshot() == before);
         }},
    };
}

// The channels, empty and with room, and the port's configuration: one SoC of one core, whose
// byte order is little-endian. `whose` names the core ("the core's").
template <class Fixture>
std::vector<effect_table::row<Fixture>> channels_and_config(const std::string& whose) {
    using effect_table::expect;
    return {
        {45, "ReadChannel", expect::effect, "an empty channel: no bytes",
         [](Fixture& f) {
             EXPECT_EQ(send<45>(f.device(), f.target(), payload().u32(1).u32(16)).u32(0), 0u);
         }},
        {46, "WriteChannel", expect::effect,
         "the bytes wait on the channel for the program: the channel has that much less space",
         [](Fixture& f) {
             const std::uint32_t space = send<47>(f.device(), f.target(), payload().u32(3)).u32(4);
             const reply r = send<46>(f.device(), f.target(), payload().u32(3).u32(2).u8(1).u8(2));
             EXPECT_EQ(r.u32(0), 2u);
             EXPECT_EQ(send<47>(f.device(), f.target(), payload().u32(3)).u32(4), space - 2);
         }},
        {47, "ChannelStatus", expect::effect, "an empty channel: nothing available",
         [](Fixture& f) {
             EXPECT_EQ(send<47>(f.device(), f.target(), payload().u32(1)).u32(0), 0u);
         }},
        {48, "ReadSystemConfig", expect::effect, "one SoC: the chain holds one port",
         [](Fixture& f) { EXPECT_EQ(send<48>(f.device(), f.target()).u32(0), 1u); }},
        {49, "ReadSocConfig", expect::effect,
         "the SoC's chain IDCODE is the port's, and it has one core",
         [](Fixture& f) {
             const reply r = send<49>(f.device(), f.target());
             EXPECT_EQ(r.bytes.size(), 8u);
             EXPECT_EQ(r.u32(0), f.idcode());
             EXPECT_EQ(r.u32(4), 1u);
         }},
        {50, "ReadCoreConfig", expect::effect,
         effect_table::kept_text(
             whose + " target byte order is little-endian, and so does its data travel"),
         [](Fixture& f) {
             const reply r = send<50>(f.device(), f.target());
             ASSERT_GE(r.bytes.size(), 17u);
             EXPECT_EQ(r.bytes[16], 0x5E);
         }},
    };
}

// Thread contexts and TLBs are not served; `no_contexts` says why for the former ("no thread
// contexts").
template <class Fixture>
std::vector<effect_table::row<Fixture>> no_thread_contexts_or_tlb(const std::string& no_contexts) {
    const char* contexts =
        effect_table::kept_text("category 2, code 9 \"command not supported\": " + no_contexts);
    const char* tlb = "category 2, code 9 \"command not supported\": no TLB";
    return {
        not_supported_row<Fixture>(52, "GetTcs", contexts,
                                   [](Fixture& f) { f.device().GetTCs(f.target()); }),
        not_supported_row<Fixture>(53, "GetTcStatus", contexts,
                                   [](Fixture& f) { f.device().GetTCStatus(f.target()); }),
        not_supported_row<Fixture>(54, "ReadTlb", tlb,
                                   [](Fixture& f) { f.device().ReadTLB(f.target(), 0, 0); }),
        not_supported_row<Fixture>(
            55, "WriteTlb", tlb,
            [](Fixture& f) { f.device().WriteTLB(f.target(), 0, 0, Nail::TlbEntry{}); }),
        not_supported_row<Fixture>(56, "BindTc", contexts,
                                   [](Fixture& f) { f.device().BindTC(f.target(), 0, 0x100); }),
    };
}

template <class Fixture>
effect_table::row<Fixture> reset_event_history() {
    return {71, "ResetEventHistory", effect_table::expect::effect,
            "after a reset was seen, the history is cleared: the next inquiry reports no reset",
            [](Fixture& f) {
                f.device().Reset(f.target(), Nail::ResetType::hard_halt, true);
                f.device().ResetEventHistory(f.target());
                EXPECT_FALSE(f.device().InquiryTarget(f.target(), 0).reset_occurred);
            }};
}

// Trace is not served; `no_trace` says why ("no trace").
template <class Fixture>
std::vector<effect_table::row<Fixture>> no_trace(const std::string& no_trace) {
    const char* why =
        effect_table::kept_text("category 2, code 9 \"command not supported\": " + no_trace);
    return {
        not_supported_row<Fixture>(
            80, "ConfigureTrace", why,
            [](Fixture& f) { f.device().ConfigureTrace(f.target(), 0, 0, 0, 0, 0, ""); }),
        not_supported_row<Fixture>(81, "PollTrace", why,
                                   [](Fixture& f) { f.device().PollTrace(f.target()); }),
        not_supported_row<Fixture>(82, "TraceCount", why,
                                   [](Fixture& f) { f.device().TraceCount(f.target(), 0); }),
    };
}

// Cache arrays are not read or written; `no_read` and `no_write` say why.
template <class Fixture>
std::vector<effect_table::row<Fixture>> no_cache_arrays(const std::string& no_read,
                                                        const std::string& no_write) {
    const std::string refused = "category 2, code 9 \"command not supported\": ";
    return {
        not_supported_row<Fixture>(
            93, "ReadCache", effect_table::kept_text(refused + no_read),
            [](Fixture& f) {
                std::vector<std::uint8_t> buffer(256);
                f.device().ReadCache(f.target(), 1, 0, 1, 1, Nail::CacheFlags{}, buffer.data(),
                                     static_cast<std::uint32_t>(buffer.size()));
            }),
        not_supported_row<Fixture>(94, "WriteCache", effect_table::kept_text(refused + no_write),
                                   [](Fixture& f) {
                                       std::vector<std::uint8_t> buffer(64);
                                       f.device().WriteCache(
                                           f.target(), 1, 0, 1, 1, 1, 0, 0, 4, 1, buffer.data(),
                                           static_cast<std::uint32_t>(buffer.size()));
                                   }),
    };
}

// `kind` names the core ("a Korva core"), which has no flash devices; the device asked for lies
// at `address`.
template <class Fixture>
std::vector<effect_table::row<Fixture>> no_flash_devices(const std::string& kind,
                                                         std::uint32_t address) {
    using effect_table::expect;
    using effect_table::kept_text;
    const std::string none = kind + " has no flash devices: ";
    return {
        {96, "FlashDeviceConfigure", expect::no_op,
         kept_text(none + "configuring one changes nothing and none is listed"),
         [address](Fixture& f) {
             tsl::flash_device_record device;
             device.name = "nor";
             device.address = address;
             device.size = 0x1000;
             f.device().FlashDeviceConfigure(f.target(), device, "");
             EXPECT_TRUE(f.device().FlashDeviceList(f.target()).empty());
         }},
        {97, "FlashDeviceList", expect::effect, kept_text(none + "none listed"),
         [](Fixture& f) { EXPECT_TRUE(f.device().FlashDeviceList(f.target()).empty()); }},
        {98, "FlashDeviceSettings", expect::no_op,
         kept_text(none + "the settings of any name are empty"),
         [](Fixture& f) { EXPECT_EQ(f.device().FlashDeviceSettings(f.target(), "nor"), ""); }},
        {99, "FlashDeviceRemove", expect::no_op, kept_text(none + "removing one changes nothing"),
         [](Fixture& f) {
             f.device().FlashDeviceRemove(f.target(), "nor");
             EXPECT_TRUE(f.device().FlashDeviceList(f.target()).empty());
         }},
        {100, "FlashDeviceCommand", expect::no_op,
         kept_text(none + "a command on one changes no memory"),
         [address](Fixture& f) {
             f.halted();
             const auto before = f.snapshot();
             f.device().FlashDeviceCommand(f.target(), 1, address, 4);
             EXPECT_TRUE(f.snapshot() == before);
         }},
    };
}

} // namespace port_rows

// The rows in order, from single rows and groups of them.
template <class Fixture>
std::vector<effect_table::row<Fixture>>
rows_of(std::initializer_list<std::vector<effect_table::row<Fixture>>> parts) {
    std::vector<effect_table::row<Fixture>> all;
    for (const std::vector<effect_table::row<Fixture>>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The kind's rows after the shared ones.
template <class Fixture>
std::vector<effect_table::row<Fixture>>
with_probe_level_rows(std::vector<effect_table::row<Fixture>> own) {
    std::vector<effect_table::row<Fixture>> all = probe_level_rows<Fixture>();
    all.insert(all.end(), own.begin(), own.end());
    return all;
}
// The same with further shared rows (command_list_rows, say) between them.
template <class Fixture>
std::vector<effect_table::row<Fixture>>
with_probe_level_rows(std::vector<effect_table::row<Fixture>> shared,
                      std::vector<effect_table::row<Fixture>> own) {
    shared.insert(shared.end(), own.begin(), own.end());
    return with_probe_level_rows<Fixture>(std::move(shared));
}

} // namespace host_requests
