#pragma once

// The packet area of a SAP link and the rules of one exchange: the requester fills the area
// with 0xCC, writes a 12-byte header (command, target word, parameter length) and the
// parameters, hands the area to the simulator and reads the reply from the same area (status,
// detail word, reply length, data). Words are in the host's byte order on every carrier.

#include <cstddef>
#include <cstdint>
#include <string>

namespace simulator {
namespace sap {

constexpr std::size_t max_packet_size = 1048;
constexpr std::size_t header_size = 12;
constexpr std::uint8_t fill_byte = 0xCC;
constexpr std::uint32_t fill_word = 0xCCCCCCCC;

// Command numbers on the wire.
constexpr std::uint32_t discover_target = 0;
constexpr std::uint32_t ioctl_command = 3;
constexpr std::uint32_t read_memory_32 = 5;
constexpr std::uint32_t write_memory_32 = 6;
constexpr std::uint32_t read_memory_64 = 16;
constexpr std::uint32_t write_memory_64 = 17;

// Control codes the link issues itself.
constexpr std::uint32_t ioctl_reset_target = 4;
constexpr std::uint32_t ioctl_thread_count = 15;
constexpr std::uint32_t ioctl_shut_down = 18;

// Error codes of a failure reply (status 0xFFFF0000 plus the code).
constexpr std::uint32_t error_status = 0xFFFF0000;
constexpr std::uint32_t packet_error = 1;
constexpr std::uint32_t command_not_supported = 2;
constexpr std::uint32_t in_use = 5;
constexpr std::uint32_t bad_memory_type = 6;
constexpr std::uint32_t ioctl_not_supported = 7;
constexpr std::uint32_t address_not_mapped = 8;

// Offsets of the fields.
constexpr std::size_t command_offset = 0;
constexpr std::size_t target_offset = 4;
constexpr std::size_t length_offset = 8;
constexpr std::size_t parameter_offset = 12;
constexpr std::size_t ioctl_words_offset = 16;

// The argument words an ioctl can carry: the area after the header and the code.
constexpr std::size_t max_ioctl_words = (max_packet_size - ioctl_words_offset) / 4;
// The largest reply length that fits the area after the header.
constexpr std::size_t max_reply_length = max_packet_size - header_size;
// Data bytes per memory packet: a read reply and a 32-bit write (24-byte header) carry 1020,
// a 64-bit write (32-byte header) 1016.
constexpr std::size_t max_data_per_packet = 1020;
constexpr std::size_t max_data_per_write_64 = 1016;
constexpr std::size_t write_32_data_offset = 24;
constexpr std::size_t write_64_data_offset = 32;
// A failure text contributes at most this many bytes.
constexpr std::size_t max_error_text = 256;

// Target index in bits 16 to 31, the low 16 bits of the thread below.
std::uint32_t target_word(int target, std::uint32_t thread);

std::uint32_t get_word(const std::uint8_t* area, std::size_t offset);
void set_word(std::uint8_t* area, std::size_t offset, std::uint32_t value);

// Fills the area with the fill pattern and writes the header.
void begin_request(std::uint8_t* area, std::uint32_t command, std::uint32_t target_word,
                   std::uint32_t parameter_length);

// The simulator's text of a failure reply: the reply length's bytes from offset 12, at most
// 256, ending at the first NUL.
std::string failure_text(const std::uint8_t* area);

// Raises the exception of a failure reply or of a status that is not the command's echo;
// returns for a successful reply.
void check_reply(const std::uint8_t* area, std::uint32_t command);

} // namespace sap
} // namespace simulator
