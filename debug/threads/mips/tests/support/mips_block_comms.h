#pragma once

// The tests' model comms with the register blocks of a MIPS probe: each block's registers in slot
// order in one register request, each slot zero-extended in host order, as the probe comms moves
// them.

#include "debug/tests/support/model_comms.h"
#include "targets/mips_register_blocks.h"

#include <cstdint>
#include <vector>

namespace xq_test {

class mips_block_comms : public model_comms {
public:
    // The general block's size tells the slot width (39 slots of 4 or 8 bytes).
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override {
        const std::vector<targets::mips::block_slot> slots = SlotsOf(type, size);
        if (slots.empty()) {
            return false;
        }
        std::vector<std::uint32_t> numbers;
        for (const auto& slot : slots) {
            numbers.push_back(slot.number);
        }
        const std::vector<integer_variant> values = ReadRegisters(target, numbers);
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            integer_variant::from_bytes(values[i].to_uint64(), 8, false)
                .to_bytes(out, slots[i].size);
            out += slots[i].size;
        }
        return true;
    }
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override {
        const std::vector<targets::mips::block_slot> slots = SlotsOf(type, size);
        if (slots.empty()) {
            return false;
        }
        std::vector<std::uint32_t> numbers;
        std::vector<integer_variant> values;
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        for (const auto& slot : slots) {
            numbers.push_back(slot.number);
            values.push_back(integer_variant::from_bytes(in, slot.size, false));
            in += slot.size;
        }
        WriteRegisters(target, numbers, values);
        return true;
    }
    static std::vector<targets::mips::block_slot> SlotsOf(std::uint32_t type, std::uint32_t size) {
        const std::uint32_t width = type == 2 && size >= 312 ? 8 : 4;
        std::vector<targets::mips::block_slot> slots =
            targets::mips::block_slots(type, width, size >= targets::mips::kFpu64BlockSize);
        if (targets::mips::block_size(slots) > size) {
            slots.clear();
        }
        return slots;
    }
};

} // namespace xq_test
