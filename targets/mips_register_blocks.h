#pragma once

// The register blocks of a MIPS core by category, as the MIPS thread classes hold them in their
// register contexts: which registers fill the block's slots, in order, and how wide each slot
// is. Register numbers are those of the MIPS register naming (0 to 31 the general registers, 64
// and 65 the accumulator pair, 66 the PC, CP0 register r select s at 72 + r + 32 s).

#include <cstdint>
#include <vector>

namespace targets {
namespace mips {

// Register categories (bit values), 0 standing for the general block.
constexpr std::uint32_t kCategoryAll = 0;
constexpr std::uint32_t kCategoryGeneral = 2;
constexpr std::uint32_t kCategoryFpu = 4;
constexpr std::uint32_t kCategoryDsp = 512;
constexpr std::uint32_t kCategoryMsa = 1024;

// The size of the FPU block of 64-bit registers (that of 32-bit registers is 148 bytes).
constexpr std::uint32_t kFpu64BlockSize = 276;

struct block_slot {
    std::uint32_t number;
    std::uint32_t size;
};

// The slots of one category's block in order; empty for a category without a block.
// generalWidth is the general block's slot width (4 for 32-bit threads, 8 for 64-bit ones);
// wideFpu chooses the FPU block of 64-bit registers (FR set on a 64-bit FPU) over the block of
// 32-bit ones.
std::vector<block_slot> block_slots(std::uint32_t category, std::uint32_t generalWidth,
                                    bool wideFpu);

// The bytes the slots take.
std::uint32_t block_size(const std::vector<block_slot>& slots);

} // namespace mips
} // namespace targets
