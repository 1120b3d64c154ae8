/*
 * Builds vectors of effect-table rows that send host commands through a fixture and check the
 * result against the target's model, the reply or an exact error. The rows hold capture-free
 * lambdas, so a table can be built before any target exists; the fixture arrives only when a case
 * runs. Requests go through the client's own operations, or through send<Id> where a raw payload
 * is needed. The cases of a kind share one connected target, so a row that changes probe state (a
 * setting, a team, command lists) undoes it before it ends. The joining functions at the end put
 * the shared rows ahead of a kind's own.
 */
#pragma once

// The rows of the effect table that every kind of core served by the probe command handler
// shares: the commands that act on the probe itself (its identity, logs, settings list, firmware
// upgrade, teams) and those that change nothing on any target. A kind's table starts with these
// and adds its own.
//
// The fixture gives `Nail::IDevice& device()`, `Nail::TargetSelector target()`, `void halted()`
// (the target stopped, as its model shows) and `snapshot()`: the model's state that the rows
// compare before and after (equality-comparable).

#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/host_requests.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace host_requests {

// A request that must leave the halted target's model as it was.
template <std::uint16_t Id, class Fixture>
void expect_no_change(Fixture& f, const payload& p) {
    // The target is stopped before the first snapshot, since the comparison is exact and a running
    // target could change its own state between the two.
    f.halted();
    const auto before = f.snapshot();
    // An error reply is raised as an exception here, so a refused command fails the case and
    // cannot pass as "nothing changed".
    send<Id>(f.device(), f.target(), p);
    EXPECT_TRUE(f.snapshot() == before) << "the model changed";
}

// The command id is a template argument of send, so each row spells it twice, once in the row and
// once in its lambda, and the two have to agree. The coverage check sees only the row's number.
template <class Fixture>
std::vector<effect_table::row<Fixture>> probe_level_rows() {
    using effect_table::expect;
    // Each command here also has to be served by the kind that uses the table:
    // expect_every_command_has_a_row fails for a row without a served command as well as for a
    // served command without a row. Names must stay unique once a kind's own rows are added.
    return {
        {0, "NoOperation", expect::no_op,
         "the empty command only answers; the target's model stays as it was",
         [](Fixture& f) { expect_no_change<0>(f, {}); }},
        {1, "ConnectOnAnOpenConnection", expect::no_op,
         "a connect that reaches the command handler answers with zeroed fields and reads none",
         [](Fixture& f) {
             f.halted();
             const auto before = f.snapshot();
             // The request is 524 bytes, seven letters and 517 zeros, so an answer that echoed the
             // text would differ from the 520 zero bytes expected.
             const reply r = send<1>(f.device(), f.target(), payload().text("someone", 524));
             EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(520, 0));
             EXPECT_TRUE(f.snapshot() == before) << "the model changed";
         }},
        {6, "ReadProbeInfo", expect::effect, "the virtual probe's identity, its data little-endian",
         [](Fixture& f) {
             const reply r = send<6>(f.device(), f.target());
             // A fatal check, because the reads below go as far as byte 180 and a shorter reply
             // would be read past its end.
             ASSERT_GE(r.bytes.size(), 185u);
             // The length is given explicitly, 13 characters, so the comparison doesn't depend on
             // a terminating zero in the reply.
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
             // Writes a value that differs from the present one, then the present one again, which
             // also restores the setting for later rows. If it was 0 the loop writes 1 then 0; if
             // it was 5, 0 then 5. The checks inside are non-fatal, so a wrong reading doesn't
             // skip the restoring write.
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
             // The name has 11 characters, so a field of 12 bytes leaves one zero after it.
             const reply r = send<15>(f.device(), f.target(),
                                      payload().u32(0).u32(100).text("No Such Log", 12));
             EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
         }},
        {57, "FlashStart", expect::effect,
         "an upgrade is open: the announced bytes are taken, then the image's check refuses it",
         [](Fixture& f) {
             send<57>(f.device(), f.target(), payload().u32(64));
             // This must succeed: the same command without an open upgrade is refused in the next
             // row, which is what shows that the start took effect.
             send<58>(f.device(), f.target(),
                      payload().u32(64).bytes(std::vector<std::uint8_t>(64, 0)));
             // The detail text is left open, and category 2, code 1 is also what an end without a
             // start gives. The next two rows expect no open upgrade, so in table order they rely
             // on this refused end having closed it.
             expect_error([&] { send<59>(f.device(), f.target()); }, 2, 1, "");
         }},
        {58, "FlashDataWithoutStart", expect::error, "category 2, code 1: no upgrade is open",
         [](Fixture& f) {
             expect_error(
                 [&] {
                     // The announced count matches the four bytes sent, so the payload agrees with
                     // itself and the missing start is what is being tested.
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
             // Shows that the team was listed at first; without this the check after the deletion
             // would pass even if no team had been made.
             EXPECT_EQ(f.device().ListTeams().count(team), 1u);
             f.device().DeleteTeam(team);
             // The ListTeams row expects an empty list, so a team left behind here would make that
             // row fail too.
             EXPECT_EQ(f.device().ListTeams().count(team), 0u);
         }},
        {92, "ListTeams", expect::effect, "no teams: an empty list",
         [](Fixture& f) { EXPECT_TRUE(f.device().ListTeams().empty()); }},
    };
}

// A command list of one command that stops the thread it runs on, and the events it is
// attached to: run it at once, and the probe's idle step.
constexpr std::uint32_t dcl_suspend = 0x07000000u;
// Read as signed numbers, run now is -1 and the idle event is -2. Both lie outside the range the
// DclSetupTimedEvent row accepts for timed events, -0x7FFFFFFF to -48, so the ids can't be
// confused.
constexpr std::uint32_t dcl_run_now = 0xFFFFFFFFu;
constexpr std::uint32_t dcl_idle_event = 0xFFFFFFFEu;

// What attaching a list that does not exist answers.
inline std::string unknown_list_text(std::uint32_t list) {
    // The text takes 10 characters and a terminating zero, so 16 bytes are enough; list 2 gives
    // "0x00000002".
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
    // The rows that set up lists end with DclFlushAll, because a list still attached to an event
    // could stop the target during a later row. Non-fatal checks let the flush run after a failed
    // expectation, though an exception skips it.
    return {
        {63, "DclSetupCommandList", expect::effect,
         "the list set up (one suspend) runs when attached to run now: the target stops",
         [](Fixture& f) {
             // The target has to be running first, or finding it stopped would say nothing about
             // the list.
             f.let_run();
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclAttachCommandList(f.target(), list, dcl_run_now);
             // Checked at once, without waiting: a list attached to run now has run by the time
             // the attach has answered.
             EXPECT_TRUE(f.model_halted());
             f.device().DclFlushAll(f.target());
         }},
        {64, "DclRunNow", expect::error, "category 2, code 9 \"command not supported\"",
         [](Fixture& f) {
             f.let_run();
             expect_error([&] { f.device().DclRunNow(f.target(), {dcl_suspend}, {0}); }, 2, 9,
                          "command not supported");
             // The target still running shows that the refused request didn't carry out its
             // suspend.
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
             // The probe is left idle here, as its idle step is what runs the list; the stop may
             // take up to a second.
             EXPECT_TRUE(f.halts_by_itself());
             f.device().DclFlushAll(f.target());
         }},
        {67, "DclDetachCommandList", expect::effect,
         "a list detached from the idle event no longer runs: the target keeps running",
         [](Fixture& f) {
             // Stopped first, unlike in the attach row: on a running target the list could run
             // between the attach and the detach and stop it, and the check below would then blame
             // the detach. The target is set running only after the detach.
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
             // The id is compared as a signed number: -48 is 0xFFFFFFD0 and the lower bound is
             // 0x80000001, which keeps timed events clear of the run-now and idle ids.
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
             // The target stays stopped until the event is removed, so a period that passes during
             // the setup can't stop it after let_run and spoil the check.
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
             // Two lists are set up so that the ids have moved on before the flush; getting 1
             // afterwards then shows that the numbering was reset.
             f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             const std::uint32_t list = f.device().DclSetupCommandList(f.target(), {dcl_suspend});
             f.device().DclFlushAll(f.target());
             // Tried before another list is set up, because ids are given out again after a flush
             // and a new list might take the old one's id.
             expect_error([&] { f.device().DclAttachCommandList(f.target(), list, dcl_run_now); },
                          2, 3, unknown_list_text(list));
             EXPECT_EQ(f.device().DclSetupCommandList(f.target(), {dcl_suspend}), 1u);
             f.device().DclFlushAll(f.target());
         }},
    };
}

// The kind's rows after the shared ones.
template <class Fixture>
std::vector<effect_table::row<Fixture>>
with_probe_level_rows(std::vector<effect_table::row<Fixture>> own) {
    // The rows keep plain pointers to their names and texts, so texts made at run time must live
    // as long as the program, as those from kept_text do.
    std::vector<effect_table::row<Fixture>> all = probe_level_rows<Fixture>();
    all.insert(all.end(), own.begin(), own.end());
    return all;
}
// The same with further shared rows (command_list_rows, say) between them.
template <class Fixture>
std::vector<effect_table::row<Fixture>>
with_probe_level_rows(std::vector<effect_table::row<Fixture>> shared,
                      std::vector<effect_table::row<Fixture>> own) {
    // The final order is probe-level rows, further shared rows, then the kind's own. With
    // command_list_rows that is 17, then 8, then the kind's rows. Names must be unique across the
    // three.
    shared.insert(shared.end(), own.begin(), own.end());
    return with_probe_level_rows<Fixture>(std::move(shared));
}

} // namespace host_requests
