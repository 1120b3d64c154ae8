#pragma once

// Data paths of the MIPS core model: the Fast Debug Channel (FDC) word packing, and the names
// printed for a core's PRId company and processor fields. The FDC pump itself
// (mips_core::poll_fdc) and the trace configuration text (mips_core::trace_config_text) are
// operations of the core.
//
// An FDC word carries 1 to 4 bytes:
//   1 byte   0x808080NN
//   2 bytes  0x8181 in bits 31:16, the second byte in bits 15:8, the first in bits 7:0
//   3 bytes  0x82 in bits 31:24, then the third, second and first byte
//   4 bytes  the four bytes, the first in bits 7:0
// Four bytes whose word would read as a shorter form go as a 3-byte word; the fourth byte is
// left for the next word.

#include <cstddef>
#include <cstdint>

namespace mips_fdc {

// Packs the first min(n, 4) bytes (n at least 1) and returns the word; taken receives how
// many bytes it carries.
std::uint32_t encode(const std::uint8_t* bytes, std::size_t n, std::size_t& taken);
// Unpacks a received word into out (room for 4 bytes) and returns the number of bytes.
std::size_t decode(std::uint32_t word, std::uint8_t* out);

// Channels polled at most; a larger "max fdc channels" setting is lowered to this.
constexpr std::uint32_t max_polled_channels = 16;
// Scans one pump of one thread may spend.
constexpr int scan_budget = 10;
// Attempts per channel and retries of a refused word.
constexpr int attempts_per_channel = 10;
constexpr int word_retries = 3;
// Host bytes taken per attempt at most.
constexpr std::uint32_t bytes_per_attempt = 64;

} // namespace mips_fdc

namespace mips_identity {

// The company of PRId bits 23:16.
const char* company_name(std::uint32_t company_id) noexcept;
// The processor of PRId bits 15:8.
const char* processor_name(std::uint32_t processor_id) noexcept;

} // namespace mips_identity
