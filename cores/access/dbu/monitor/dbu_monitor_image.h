#pragma once

// The DBU debug monitor as the host loads it into a core's DMXSEG: 32-bit words, the word at
// DMXSEG offset 4 × i being words[i], the same for cores of either byte order. The words are
// built from dbu_monitor.S; the build checks the image against the values below.

#include <cstddef>
#include <cstdint>

namespace dbu_monitor_image {

constexpr std::size_t size = 0x3D08;
constexpr std::size_t word_count = size / 4;
extern const std::uint32_t words[word_count];

// The header: the ID (the bytes "DMON" in little-endian order) and the version word.
constexpr std::uint32_t id = 0x4E4F4D44;
constexpr std::uint32_t version = 0x0B010200;

// The guards the host compares to tell an intact monitor: a word ahead of the code and, with
// the 4096-byte data buffer, the doubleword just past that buffer (the image's last).
constexpr std::uint32_t instruction_guard = 0x46554249;
constexpr std::uint32_t instruction_guard_offset = 0x1FC;
constexpr std::uint64_t data_guard = 0x4452415547465542;
constexpr std::uint32_t data_guard_offset = 0x3D00;

// Where the debug exception enters, and the DERET the host steps to on resume.
constexpr std::uint32_t debug_vector_offset = 0x200;
constexpr std::uint32_t deret_offset = 0x29E8;

// The save area: GPR r at gpr_save_offset + 8 × r and the PC (DEPC), as doublewords of two
// words, low word first.
constexpr std::uint32_t gpr_save_offset = 0x020;
constexpr std::uint32_t pc_save_offset = 0x120;

// The words the monitor writes instructions into for register and cache accesses it cannot
// encode in advance.
constexpr std::uint32_t instruction_buffer_offset = 0xFE0;

// Placed by the assembler:
// - the command dispatcher, which serves the command posted in the command block of the DMXSEG
//   whose base it is given (n64 calling convention for a0 and the return address; it uses
//   every other GPR but sp, k0 and k1), returning -1 when none was posted, 0, or 1 and 2 when
//   its caller is to freeze or resume the thread;
extern const std::uint32_t serve_offset;
// - the register access table: per type, 8 words (type, register count, flags, the read and
//   the write instruction pairs);
extern const std::uint32_t access_table_offset;
// - the CACHE and CACHEE templates.
extern const std::uint32_t cache_templates_offset;

} // namespace dbu_monitor_image
