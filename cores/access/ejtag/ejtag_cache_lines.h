#pragma once

// What both EJTAG engines share to read and write cache lines by index: the CP0 location of a
// cache register, the CACHE instruction in its EVA or plain form, the reach of its offset, the
// cores whose lines take data, and ErrCtl held at a value for the length of a store.

#include "cores/mips/code/instruction_buffer.h"

#include <cstdint>
#include <functional>

class ejtag_mips;

namespace ejtag_cache_lines {

// Index Load Tag, Index Store Tag and Index Store Data, added to a cache's number.
constexpr std::uint32_t index_load_tag = 4;
constexpr std::uint32_t index_store_tag = 8;
constexpr std::uint32_t index_store_data = 12;

// Filler of a cache line whose tag says it holds nothing: 0xDEADBEEF in the low word,
// 0xCAFEF00D in the high one.
constexpr std::uint64_t invalid_line_filler = 0xCAFEF00DDEADBEEFull;

struct cp0_location {
    unsigned reg;
    unsigned select;
};

// The CP0 register and select of a register index; a category-2 error (bad parameter) for an
// index that is not a CP0 register.
cp0_location cache_register(std::uint32_t index);

void cache_instruction(Mips32InstructionBuffer& code, bool eva, std::uint32_t op,
                       std::int32_t offset, unsigned base);

// Refuses (bad parameter) a line whose offsets the CACHE instruction does not reach (9 bits
// with EVA or on release 6, else 16).
void check_line_size(const char* what, std::uint32_t line_size, bool short_offsets);

// The cores (PRId processor IDs) whose lines take data in a line write.
bool data_writable_kind(std::uint32_t kind);

// Runs body with ErrCtl (CP0 26.0) set to value_of(its old value), and gives ErrCtl its old
// value back afterwards, also when body fails.
void with_err_ctl(ejtag_mips& engine, std::uint32_t thread,
                  const std::function<std::uint32_t(std::uint32_t)>& value_of,
                  const std::function<void()>& body);

} // namespace ejtag_cache_lines
