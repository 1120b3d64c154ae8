#pragma once

// The commands that stop, start and poll cores and manage teams (cores and threads that run and
// stop together): suspend (33), resume (34), inquiry (35), reset_event_history (71),
// remote_breakpoint (89), create_team (90), delete_team (91) and list_teams (92).
//
// Target list entry (12 bytes, three little-endian words): SoC, core, thread word. The thread
// word holds the thread in bits 0-14; with bit 15 set, bits 16-31 hold a signed sub-thread,
// otherwise there is none (-1). A target list is the header's own target first, then one
// target per whole entry of the payload; bytes that make no whole entry are ignored.
//
// list_teams reply entry (16 bytes, four little-endian words): team, SoC, core, thread word.

#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/target.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class probe_target_handler;

namespace run_control_commands {

constexpr const char* too_many_teams_text = "Too many teams to fit in result";

constexpr std::size_t entry_size = 12;
constexpr std::size_t team_entry_size = 16;

// The target a list entry names.
target_id target_of_entry(std::uint32_t soc, std::uint32_t core, std::uint32_t thread_word);
// The thread word of a target: its thread, and its sub-thread when it has one.
std::uint32_t thread_word_of(const target_id& id);

// first, then the targets of the whole entries from offset to the end of the command.
std::vector<target_id> target_list(const target_id& first, const command_view& command,
                                   std::size_t offset);

// The inquiry flags word: bit 63 reset occurred, bit 62 powered off, bits 32-61 the high flag
// bits, bits 0-31 the low ones.
std::uint64_t inquiry_flags(const inquiry_result& result);

// Before a clear or a reset of the core's history while other hosts share the server: asks the
// core, so that history no host has asked about yet is owed to the others rather than lost.
void note_history_before_clearing(probe_target_handler& probe, const target_id& id);

} // namespace run_control_commands

void add_run_control_commands(command_table& table);
