#pragma once

// The code of the MIPS32 engine's block transfers: how a transfer is cut into chunks that one
// sequence can carry, and the sequence of each chunk. Kept apart from the engine so that the
// emitted code can be checked on its own.
//
// A block read stores word i of its chunk at data-region offset 4 * i off $1 (0xFF280000); a
// chunk therefore holds at most 8192 words, the reach of a 16-bit offset and the size of the
// data region. Block writes carry their values as immediates and need no data region. The EVA
// user-mode loads and stores (LWE, SWE) have a 9-bit signed offset: their base register is
// loaded afresh every 64 words, so that every word reaches its own address.

#include "cores/mips/code/instruction_buffer.h"

#include <cstdint>
#include <vector>

namespace ejtag_memory_code {

// Words one sequence of a block read or write covers.
constexpr std::uint32_t block_chunk_words = 8192;
constexpr std::uint32_t nanomips_block_chunk_words = 64;
// Words one EVA sequence covers, and words one base register reaches with LWE/SWE.
constexpr std::uint32_t eva_chunk_words = 512;
constexpr std::uint32_t eva_base_words = 64;

// The chunk size of the block transfers for a debug-mode encoding.
std::uint32_t block_chunk_limit(debug_isa isa) noexcept;

// One chunk of a transfer: its first word and its word count.
struct chunk {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Cuts count words into chunks of at most limit words (none for count 0).
std::vector<chunk> split_words(std::uint32_t count, std::uint32_t limit);

// The sequences of one chunk. Each refuses (category-2 error, code 3) a count above its limit
// (block_chunk_limit for the plain forms, eva_chunk_words for the EVA forms) rather than emit
// offsets that do not fit. start_address is the debug-mode start (with the ISA bit).
void block_read_chunk(Mips32InstructionBuffer& code, std::uint32_t address, std::uint32_t count,
                      std::uint32_t start_address);
void block_write_chunk(Mips32InstructionBuffer& code, std::uint32_t address,
                       const std::uint32_t* source, std::uint32_t count, bool sync_icache,
                       std::uint32_t start_address);
void eva_read_chunk(Mips32InstructionBuffer& code, std::uint32_t address, std::uint32_t count);
void eva_write_chunk(Mips32InstructionBuffer& code, std::uint32_t address,
                     const std::uint32_t* source, std::uint32_t count);

} // namespace ejtag_memory_code
