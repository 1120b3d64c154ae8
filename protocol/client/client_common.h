#pragma once

// The error numbers, texts and small helpers that several sources of the client share.

#include "protocol/messages/message_buffer.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace Nail {

// The numbers of the errors the client raises, or expects from a probe, itself.
constexpr uint32_t unknown_command_number = 0x20002;
constexpr uint32_t bad_parameter_number = 0x30002;
constexpr uint32_t lost_number = 0x10003;
constexpr uint32_t timeout_number = 0x20003;
constexpr uint32_t invalid_register_data_number = 0x80003;
constexpr uint32_t short_payload_number = 0x100003;

// A capability the probe does not report has this value.
constexpr const char* capability_absent = "0";

const char* const no_tapology_text = "This probe does not support passing tapology to autodetect";
const char* const no_room_for_file_text =
    "The connection's receive limit of %u bytes leaves no room for diagnostic file data";

// GetActiveTC's answer for a selector without an active thread context.
constexpr uint8_t no_active_tc = 0xFF;

// The fields of the extended status data that a status record keeps apart.
constexpr uint16_t step_acknowledge_bit = 0x0080;
constexpr uint16_t implicit_stop_bit = 0x0100;

// The inquiry kinds whose exceptions tell breakpoints apart.
constexpr uint32_t breakpoint_kind_a = 5;
constexpr uint32_t breakpoint_kind_b = 9;
// The inquiry kind of Jov DSP cores: their probe reports the core's own stop flags (halt reason
// in the low bits, step acknowledge and implicit stop above them) in the inquiry's flags word.
constexpr uint32_t jov_status_kind = 4;

// Header flag-word bit 0 of the register, context and memory commands.
constexpr uint16_t flag_bit_0 = 0x1;

// The read-modify-write command works on 32-bit words.
constexpr uint32_t rmw_element_size = 4;

// What a transport reports while it waits for a probe to reboot into failsafe mode.
const char* const shutdown_wait_text = "Waiting for probe to shutdown";
const char* const restart_wait_text = "Waiting for probe to restart";
const char* const still_waiting_text = "Still waiting for probe to reboot (elapsed time now %s)";
const char* const no_reboot_text = "The probe has not rebooted after %s into failsafe mode";

inline uint64_t SaturatingSubtract(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// The text in lower case, byte by byte.
inline std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A text with its terminating NUL, as the probe's name fields take it.
inline ConstBuffer WithNul(const std::string& text) {
    return ConstBuffer(text.c_str(), text.size() + 1);
}

} // namespace Nail
