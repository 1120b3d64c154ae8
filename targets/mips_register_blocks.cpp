#include "targets/mips_register_blocks.h"

namespace targets {
namespace mips {

namespace {

void add_block_range(std::vector<block_slot>& slots, std::uint32_t first, std::uint32_t last,
                     std::uint32_t size) {
    for (std::uint32_t number = first; number <= last; ++number) {
        slots.push_back({number, size});
    }
}

// The FPU control registers close the FPU block in this order: FIR, FCSR, FEXR, FCCR, FENR.
void add_fpu_controls(std::vector<block_slot>& slots) {
    for (std::uint32_t number : {67u, 68u, 70u, 69u, 71u}) {
        slots.push_back({number, 4});
    }
}

} // namespace

std::vector<block_slot> block_slots(std::uint32_t category, std::uint32_t generalWidth,
                                    bool wideFpu) {
    std::vector<block_slot> slots;
    switch (category) {
    case kCategoryAll:
    case kCategoryGeneral:
        add_block_range(slots, 0, 31, generalWidth);
        // The accumulator pair and the PC, then Status, Cause, EPC and BadVAddr.
        for (std::uint32_t number : {64u, 65u, 66u, 84u, 85u, 86u, 80u}) {
            slots.push_back({number, generalWidth});
        }
        break;
    case kCategoryFpu:
        if (wideFpu) {
            add_block_range(slots, 335, 366, 8);
        } else {
            add_block_range(slots, 32, 63, 4);
        }
        add_fpu_controls(slots);
        break;
    case kCategoryDsp:
        add_block_range(slots, 328, 334, 4);
        break;
    case kCategoryMsa:
        add_block_range(slots, 367, 398, 16);
        add_block_range(slots, 399, 406, 4);
        break;
    default:
        break;
    }
    return slots;
}

std::uint32_t block_size(const std::vector<block_slot>& slots) {
    std::uint32_t size = 0;
    for (const block_slot& slot : slots) {
        size += slot.size;
    }
    return size;
}

} // namespace mips
} // namespace targets
