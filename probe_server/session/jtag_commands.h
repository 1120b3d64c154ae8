#pragma once

// The commands that act on the probe's JTAG chain as a whole: reset_probe (2), autodetect (3),
// probe_tdd (4), load_tdd (5), jtag_scan (16) and reset (32).
//
// jtag_scan request (big-endian): 16 reserved (0), 20 IR bit count, 24 DR bit count, then the
// IR bytes ((bits + 7) / 8) and directly after them the DR bytes. Its reply holds the captured
// IR bytes at 16 and the captured DR bytes right after them. The scan crosses the whole chain,
// so no target selector goes with it. Scans whose bytes were not all sent, or whose capture
// does not fit in the reply, are refused before anything is shifted.

#include "probe_server/session/probe_cmd_handler.h"

namespace jtag_commands {

constexpr const char* reserved_not_zero_text = "reserved field must be zero";
constexpr const char* scan_data_missing_text =
    "jtag_scan bit counts need more data than the command holds";
constexpr const char* scan_reply_too_long_text = "jtag_scan result does not fit in the reply";
constexpr const char* table_too_long_text = "target description table does not fit in the reply";

} // namespace jtag_commands

void add_jtag_commands(command_table& table);
