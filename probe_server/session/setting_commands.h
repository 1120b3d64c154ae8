#pragma once

// The commands through which the host reads and writes the probe's named settings and asks for
// the probe's mode and the shape of the target system: read_setting_list (8), read_setting (9),
// write_setting (10), write_setting_list (11), get_xq_mode (12), enable_core (13),
// read_system_config (48), read_soc_config (49) and read_core_config (50). Each is a thin
// translation between the payload and one target operation.
//
// Setting record (write_setting request, read_setting reply; big-endian unless noted):
//   16 type (4), 20 size (4), 24 scope (0 to 2), 28 value (size bytes, little-endian),
//   28 + size: the name (write_setting only), up to its NUL or the end of the payload.

#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/target.h"

#include <cstdint>
#include <string>

namespace setting_commands {

constexpr const char* unsupported_record_text =
    "only type 4 and size 4 are currently support for settings";
constexpr const char* invalid_scope_text = "invalid value for scope";
constexpr const char* write_setting_list_text = "write_setting_list has not yet been implemented.";

// The only setting type and value size the probe knows.
constexpr std::uint32_t setting_type = 4;
constexpr std::uint32_t setting_size = 4;
constexpr std::uint32_t largest_scope = 2;

// The core configuration record in the endian byte of read_probe_info: a bit is set when its
// kind of data travels little-endian (field value not 1); bits 5 and 7 are the unused bits.
std::uint8_t pack_core_config(const core_config_record& record);
// Each field 1 (big-endian) when its bit is clear, 0 when set; unused_bits keeps bits 5 and 7.
core_config_record unpack_core_config(std::uint8_t endian);

// A setting name as the target looks it up: cut at its first NUL, lower-cased.
std::string setting_name(const std::string& text);

} // namespace setting_commands

void add_setting_commands(command_table& table);
