#pragma once

// The session utilities of a simulator command handler: what the processors, target handlers
// and simulator links of one host connection share (logs, memory map, channel stores, settings,
// canceller), and the host calls that simulated programs make.

#include "cores/framework/virtual_vrell_utilities.h"

#include <cstdint>
#include <memory>

class canceller;

namespace config {
class target_settings;
} // namespace config

namespace zel {
class write_logger;
} // namespace zel

namespace simulator {

// Bytes of each of the session's circular logs.
constexpr unsigned session_log_capacity = 0x8000;
// The channel that a Ruv log call writes its text into.
constexpr std::int32_t ruv_log_channel = 1;

// Texts of the host calls.
extern const char* const ruv_log_prefix;
extern const char* const invalid_bios_channel_text;
// printf form: function, channel, then arguments 2 to 4.
extern const char* const unknown_bios_call_format;

// The settings, the probe server's logger and the canceller must outlive every utilities
// object made from them, children included.
std::shared_ptr<virtual_vrell_utilities>
create_session_utilities(std::uint32_t session_parameter, const config::target_settings& settings,
                         zel::write_logger& logger, ::canceller& canceller);

} // namespace simulator
