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

class debug_context_mips;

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

// What a chunk's sequence looks like on a given core.
struct chunk_frame {
    // Addresses are 64-bit constants (a 64-bit core); otherwise 32-bit ones, sign-extended.
    bool wide = false;
    // Where the plain forms jump back to when done (with the ISA bit).
    std::uint32_t start_address = 0xFF200204u;
    // The jump back is a JR.HB (a 64-bit core's sequences end with a hazard barrier).
    bool hazard_barrier = false;
};

// The forms above for any frame: the 32-bit ones are these with the default frame and the
// address cut to 32 bits.
void block_read_chunk(Mips32InstructionBuffer& code, std::uint64_t address, std::uint32_t count,
                      const chunk_frame& frame);
void block_write_chunk(Mips32InstructionBuffer& code, std::uint64_t address,
                       const std::uint32_t* source, std::uint32_t count, bool sync_icache,
                       const chunk_frame& frame);
void eva_read_chunk(Mips32InstructionBuffer& code, std::uint64_t address, std::uint32_t count,
                    const chunk_frame& frame);
void eva_write_chunk(Mips32InstructionBuffer& code, std::uint64_t address,
                     const std::uint32_t* source, std::uint32_t count, const chunk_frame& frame);

// The address a core with this frame sees for an address record's value: a 32-bit core the low
// 32 bits; a 64-bit core the whole value, or the low 32 bits sign-extended with 32-bit
// addressing (size_kind 1).
std::uint64_t frame_address(const chunk_frame& frame, std::uint64_t address,
                            std::uint32_t size_kind);
// Loads an address into reg: a 64-bit constant in a wide frame, else a 32-bit one.
void load_address(Mips32InstructionBuffer& code, unsigned reg, std::uint64_t value,
                  const chunk_frame& frame);

// DADDU rd, rs, rt in the MIPS32 encoding (the only one a 64-bit core runs debug code in);
// refused (category 2, bad parameter) in a buffer of another encoding.
std::int32_t daddu(Mips32InstructionBuffer& code, unsigned rd, unsigned rs, unsigned rt);
// The address step of a loop over lines: DADDU on a 64-bit core (ADDU would cut an address
// outside the 32-bit compatibility space to 32 bits), ADDU otherwise.
std::int32_t add_address(Mips32InstructionBuffer& code, bool wide, unsigned rd, unsigned rs,
                         unsigned rt);

// The cache loops of the code-write synchronisation and the cache invalidation, with the
// registers they use ($10 to $13 besides $8 and $9) pushed to and popped from the save area of
// the context (doublewords on a 64-bit core). Both end with the jump back to the start.
struct line_loop {
    // First address (aligned down to the line) and end address (exclusive).
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint32_t line = 0;
    bool eva = false;
};
void sync_lines(Mips32InstructionBuffer& code, debug_context_mips& context, const line_loop& lines,
                const chunk_frame& frame);
// Index Store Tag (TagLo and DataLo cleared) on each way of each line: each way is reached by
// its own loop over an adjusted base register, never by an offset cut to the CACHE field.
void invalidate_lines(Mips32InstructionBuffer& code, debug_context_mips& context,
                      const line_loop& lines, std::uint32_t sets, std::uint32_t ways,
                      const chunk_frame& frame);

// The same operations on a few lines, in the same order, one instruction a line (and way) off one
// base in $8 and without a loop, so that they may go queued where the base is known; no register
// is used but $8 and $9 (the invalidation keeps TagLo and DataLo in the data region's first two
// slots, so it runs with data-region stores served). false, with nothing emitted, where an offset
// does not fit the instruction's field or the lines are more than most_few_lines.
constexpr std::uint32_t most_few_lines = 16;
bool sync_few_lines(Mips32InstructionBuffer& code, const line_loop& lines,
                    const chunk_frame& frame);
bool invalidate_few_lines(Mips32InstructionBuffer& code, const line_loop& lines, std::uint32_t sets,
                          std::uint32_t ways, const chunk_frame& frame);

} // namespace ejtag_memory_code
