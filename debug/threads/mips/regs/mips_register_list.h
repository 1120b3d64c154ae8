#pragma once

// Where a MIPS thread keeps its registers: the blocks of its register context (general, DSP,
// FPU, MSA), the registers of each block in slot order, and the register list a script sees on a
// core, all worked out from the core description alone. The general block's slots are 4 bytes
// wide on a MIPS32 thread and 8 bytes on a MIPS64 thread; the other blocks are alike on both.

#include "targets/mips_config.h"
#include "targets/mips_register_blocks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mips_regs {

// Register categories (bit values); 0 stands for all of them.
namespace category {
constexpr std::uint32_t all = 0;
constexpr std::uint32_t general = 2;
constexpr std::uint32_t fpu = 4;
constexpr std::uint32_t dsp = 512;
constexpr std::uint32_t msa = 1024;
} // namespace category

// How a listed register is reached in its block.
namespace access {
constexpr std::uint32_t plain = 1;
// A 32-bit FPU register that shares its bytes with a double register.
constexpr std::uint32_t single_half = 2;
constexpr std::uint32_t double_view = 4;
constexpr std::uint32_t vector = 0x8000;
} // namespace access

// One slot of a register block: the register held there and its width in bytes. The slot
// orders are those the probe comms moves blocks in.
using MipsBlockSlot = targets::mips::block_slot;

// One register the thread lists with a place in its register context.
struct MipsListedRegister {
    static constexpr std::int32_t kNoSecondary = -1;

    std::uint32_t number;
    // From the start of the register context.
    std::uint32_t contextOffset;
    std::uint32_t category;
    std::uint32_t accessKind;
    std::int32_t secondary = kNoSecondary;

    bool operator==(const MipsListedRegister& other) const {
        return number == other.number && contextOffset == other.contextOffset &&
               category == other.category && accessKind == other.accessKind &&
               secondary == other.secondary;
    }
};

// Registers first to last (both included) that are read and written by number; the thread adds
// those its register tables name and it does not list yet.
struct MipsRegisterRange {
    std::uint32_t first;
    std::uint32_t last;

    bool operator==(const MipsRegisterRange& other) const {
        return first == other.first && last == other.last;
    }
};

// What a thread's register list holds, in the order it is built: the registers with a place in
// the context, then the ranges.
struct MipsRegisterListPlan {
    std::vector<MipsListedRegister> registers;
    std::vector<MipsRegisterRange> ranges;
};

class MipsRegisterLayout {
public:
    // Slots of the general block on the two thread kinds.
    static constexpr std::uint32_t kGeneralSlots = 39;
    static constexpr std::uint32_t kDspBlockSize = 28;
    static constexpr std::uint32_t kFpuBlockSize32 = 148;
    static constexpr std::uint32_t kFpuBlockSize64 = 276;
    static constexpr std::uint32_t kMsaBlockSize = 544;

    // generalWidth: 4 (MIPS32 thread) or 8 (MIPS64 thread); any other width counts as 4. The
    // description must outlive the layout; its current words are asked on every question, so
    // the layout follows a refreshed configuration.
    MipsRegisterLayout(const targets::mips::config& core, std::uint32_t generalWidth);

    std::uint32_t GeneralWidth() const { return width_; }
    std::uint32_t GeneralBlockSize() const { return kGeneralSlots * width_; }

    // The core's features and what Status and Config5 enable of them.
    bool HasFpu() const;
    bool HasDsp() const;
    bool HasMsa() const;
    // 0 without an FPU, else 64 or 32 (FIR.F64).
    std::uint32_t FpuRegisterWidth() const;
    // The FPU block holds 64-bit registers: 64-bit FPU registers and Status.FR set.
    bool FpuBlockIs64Bit() const;

    // The block size of a category: the current size (0 for a disabled feature) or, with
    // largest, the size it takes when enabled. Category 0 is the sum of the four.
    std::uint32_t BlockSize(std::uint32_t category, bool largest) const;
    // Where the category's block starts in the register context, or nothing when the category
    // has no block on this core as it is now.
    std::optional<std::uint32_t> BlockOffset(std::uint32_t category) const;
    // The slots of a category's block in order (categories 0 and 2: the general block; 4 in the
    // form that applies now); empty for any other category.
    std::vector<MipsBlockSlot> BlockSlots(std::uint32_t category) const;

    // Loads a category through load (the base operation that reads a block and remembers it as
    // loaded): category 0 loads 2, then 4, 512 and 1024 for the features the core has, stopping
    // at the first failure; a feature the core has but keeps disabled counts as loaded without
    // a read.
    bool LoadCategory(std::uint32_t category, const std::function<bool(std::uint32_t)>& load) const;

    // The register list of a thread on this core behind a probe of that type.
    MipsRegisterListPlan RegisterList(std::uint32_t probeType) const;

private:
    const targets::mips::config& core_;
    std::uint32_t width_;
};

} // namespace mips_regs
