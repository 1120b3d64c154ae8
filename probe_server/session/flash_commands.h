#pragma once

// The flash commands. flash_start, flash_data and flash_end carry a new firmware image for the
// probe itself (see firmware_upgrade.h); the flash_device commands configure and drive flash
// devices of the target through the target interface; 60 and 61 are reserved and do nothing.
//
//   57 flash_start             image size
//   58 flash_data              chunk size (not used), the image bytes to the payload's end
//   59 flash_end
//   60 reserved_60             u32 at 16, u64 at 20 (low half passed), u32 at 28
//   61 reserved_61             u32 at 16, bytes from 20
//   96 flash_device_configure  name (64 bytes), address, size, settings to the payload's end
//   97 flash_device_list                            -> 80-byte entries
//   98 flash_device_settings   name (64 bytes)      -> the settings bytes
//   99 flash_device_remove     name (64 bytes)
//  100 flash_device_command    command, address, size
//
// A name ends at its first NUL or after 64 bytes. What a target reports it wrote must fit the
// reply; a count beyond it is refused with category 2, code 3.

#include "probe_server/session/firmware_upgrade.h"
#include "probe_server/session/probe_cmd_handler.h"

#include <cstddef>

namespace flash_commands {

constexpr std::size_t device_name_size = 64;
constexpr std::size_t device_entry_size = 80;

constexpr const char* reply_overflow_text = "Reply data does not fit in the reply";

} // namespace flash_commands

// The firmware commands use the server process's upgrade state.
void add_flash_commands(command_table& table);
// The same over an upgrade state of the caller's (which must outlive the table).
void add_flash_commands(command_table& table, firmware_upgrade& upgrade);
