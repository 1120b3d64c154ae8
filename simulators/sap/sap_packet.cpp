/*
 * Builds and decodes the packet area that requester and simulator share. A request starts with
 * begin_request, after which the caller adds its parameters; once the simulator has answered,
 * check_reply decides whether the data may be used and turns a failure into an exception. Nothing
 * is kept between calls, so the caller has to guard the area and copy out what it needs before the
 * next request overwrites it.
 */
#include "simulators/sap/sap_packet.h"

#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <cstring>

namespace simulator {
namespace sap {

namespace {

const char* const bad_memory_type_text = "Memory type not supported by this target";
const char* const ioctl_not_supported_text = "IOCtl command not supported";
const char* const unknown_error_format =
    "Simulator unknown error - %d - please check simulator logs%s";
const char* const wrong_status_format = "Simulator returned incorrect command number - 0x%08x";
const char* const detail_separator = " : ";

constexpr std::uint32_t error_mask = 0xFFFF0000;
constexpr std::uint32_t code_mask = 0x0000FFFF;

std::string detail_suffix(const std::string& text) {
    return text.empty() ? std::string() : detail_separator + text;
}

} // namespace

std::uint32_t target_word(int target, std::uint32_t thread) {
    // Target 2 with thread 1 gives 0x00020001. The mask keeps a large thread number from spilling
    // into the target's half.
    return (static_cast<std::uint32_t>(target) << 16) | (thread & 0xFFFF);
}

std::uint32_t get_word(const std::uint8_t* area, std::size_t offset) {
    std::uint32_t value;
    // Copying instead of casting the pointer works at any alignment of the area.
    std::memcpy(&value, area + offset, sizeof value);
    return value;
}

void set_word(std::uint8_t* area, std::size_t offset, std::uint32_t value) {
    std::memcpy(area + offset, &value, sizeof value);
}

void begin_request(std::uint8_t* area, std::uint32_t command, std::uint32_t word,
                   std::uint32_t parameter_length) {
    // Wipes the whole area, parameters included, so this has to come before any parameter is
    // written. The area must hold at least max_packet_size bytes.
    std::memset(area, fill_byte, max_packet_size);
    set_word(area, command_offset, command);
    set_word(area, target_offset, word);
    set_word(area, length_offset, parameter_length);
}

std::string failure_text(const std::uint8_t* area) {
    // The length comes from the simulator; capping it keeps the search for the NUL inside the
    // area, at most up to byte 268.
    const std::size_t length = std::min<std::size_t>(get_word(area, length_offset), max_error_text);
    const auto* text = reinterpret_cast<const char*>(area + parameter_offset);
    return std::string(text, static_cast<std::size_t>(std::find(text, text + length, '\0') - text));
}

void check_reply(const std::uint8_t* area, std::uint32_t command) {
    const std::uint32_t status = get_word(area, command_offset);
    // Failures are tested before the echo, since a failure status never equals a command number.
    // 0xFFFF0006, for instance, is split into the error mark and code 6.
    if ((status & error_mask) == error_mask) {
        const std::uint32_t code = status & code_mask;
        const std::string text = failure_text(area);
        switch (code) {
        case packet_error:
            throw exceptions::simulator_packet_error(text);
        case command_not_supported:
            throw exceptions::simulator_command_not_supported(text);
        case in_use:
            // The word that held the target in the request carries a detail in the reply, and this
            // exception passes it on.
            throw exceptions::simulator_in_use(get_word(area, target_offset), text);
        case bad_memory_type:
            throw exceptions::simulator_bad_memory_type(bad_memory_type_text + detail_suffix(text));
        case ioctl_not_supported:
            throw exceptions::simulator_ioctl_command_not_supported(ioctl_not_supported_text +
                                                                    detail_suffix(text));
        case address_not_mapped:
            throw exceptions::mmu_address_not_mapped(bad_memory_type_text + detail_suffix(text));
        default:
            throw exceptions::simulator_error(zel::format_text(
                unknown_error_format, static_cast<int>(code), detail_suffix(text).c_str()));
        }
    }
    if (status != command) {
        throw exceptions::simulator_error(zel::format_text(wrong_status_format, status));
    }
}

} // namespace sap
} // namespace simulator
