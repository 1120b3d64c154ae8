#pragma once

// The commands that manage command lists on the cores (lists of target operations the probe runs
// by itself when an event fires) and the commands that configure and poll trace capture.
//
//   63 dcl_setup_command_list   version, count, count command words     -> version, list id
//   64 dcl_run_now              refused: not supported by the probe
//   65 dcl_remove_command_list  version, list id                        -> version
//   66 dcl_attach_command_list  version, list id, event id              -> version
//   67 dcl_detach_command_list  version, list id, event id              -> version
//   68 dcl_setup_timed_event    version, period, repeat                 -> version, event id
//   69 dcl_remove_event         version, event id                       -> version
//   70 dcl_flush_all            version                                 -> version
//   80 configure_trace          command, type, connection or size, channel or port, offset,
//                               file name                               -> record size, port
//   81 poll_trace                                                       -> status, data count
//   82 trace_count              record number                           -> record, offset
//
// Every request field is big-endian; the command words are variable parameters and so
// little-endian, as the probe's byte-order flags announce, and reach the target as received. The
// "version" a command-list reply carries is what the target operation returned. A command list that
// runs past the received payload is refused with category 2, code 3.

#include "probe_server/session/probe_cmd_handler.h"

#include <cstdint>

namespace dcl_trace_commands {

// The port that configure_trace reports to the host.
constexpr std::uint32_t trace_port = 5511;
// What trace_count reports for fields the target leaves alone.
constexpr std::uint64_t unset_record = ~std::uint64_t{0};
constexpr std::uint32_t unset_offset = ~std::uint32_t{0};

constexpr const char* run_now_refusal_text = "command not supported";

} // namespace dcl_trace_commands

void add_dcl_trace_commands(command_table& table);
