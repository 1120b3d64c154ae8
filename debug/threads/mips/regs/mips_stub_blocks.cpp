#include "debug/threads/mips/regs/mips_stub_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace mips_regs {

namespace {

constexpr std::uint32_t kStubFirstVector = 367;

// The MSA vector register whose low bits are FPU register r; 0 when r is no FPU register.
std::uint32_t StubVectorHolding(std::uint32_t r) {
    if (r >= 32 && r <= 63) {
        return kStubFirstVector + (r - 32);
    }
    if (r >= 335 && r <= 366) {
        return kStubFirstVector + (r - 335);
    }
    return 0;
}

// The block transfers move whole blocks only: a category without a block, or a buffer that
// cannot hold the block, is refused before the comms are asked anything.
bool StubBlockFits(const std::vector<MipsBlockSlot>& slots, std::uint32_t size) {
    std::uint64_t total = 0;
    for (const MipsBlockSlot& slot : slots) {
        total += slot.size;
    }
    return !slots.empty() && total <= size;
}

void StubReadSlot(MipsStubRegisterSource& source, const MipsBlockSlot& slot, std::uint8_t* out) {
    targets::gdb_register_description description;
    integer_variant value;
    bool have = false;
    if (source.Describe(slot.number, description)) {
        try {
            const std::vector<integer_variant> values = source.ReadRegisters({slot.number});
            if (!values.empty() && values.front().valid()) {
                value = values.front();
                have = true;
            }
        } catch (const std::runtime_error&) {
            // A register the gdbserver cannot give reads as the fill pattern.
        }
    } else if (const std::uint32_t vector = StubVectorHolding(slot.number)) {
        have = source.ReadThreadRegister(vector, value) && value.valid();
    }
    if (have) {
        value.to_bytes(out, slot.size);
    } else {
        std::memset(out, kStubFillByte, slot.size);
    }
}

void StubStoreOrdered(std::uint8_t* at, std::uint64_t value, std::uint32_t bytes, bool bigEndian) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
        const std::uint32_t shift = 8 * (bigEndian ? bytes - 1 - i : i);
        at[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

// A vector register that takes an FPU slot's value once the reply is back with the gdbserver.
struct StubPendingVector {
    std::uint32_t number;
    integer_variant value;
};

void StubWriteSlot(MipsStubRegisterSource& source, const MipsBlockSlot& slot,
                   const std::uint8_t* in, std::vector<std::uint8_t>& reply, bool bigEndian,
                   std::vector<StubPendingVector>& pending) {
    const integer_variant value = integer_variant::from_bytes(in, slot.size, false);
    targets::gdb_register_description description;
    if (source.Describe(slot.number, description)) {
        const std::uint32_t width = description.bit_size / 8;
        if (std::uint64_t{description.byte_offset} + width > reply.size()) {
            try {
                source.WriteRegisters({slot.number}, {value});
            } catch (const std::runtime_error&) {
                // A register the gdbserver refuses keeps its value.
            }
            return;
        }
        std::uint8_t* at = reply.data() + description.byte_offset;
        if (description.bit_size == 32) {
            StubStoreOrdered(at, value.low_bytes(4), 4, bigEndian);
        } else if (description.bit_size == 64) {
            StubStoreOrdered(at, value.to_uint64(), 8, bigEndian);
        } else {
            // Other widths take the slot's bytes as they are, as far as the register reaches.
            std::memcpy(at, in, std::min(width, slot.size));
        }
        return;
    }
    const std::uint32_t vector = StubVectorHolding(slot.number);
    integer_variant held;
    if (vector == 0 || !source.ReadThreadRegister(vector, held) || !held.valid()) {
        return;
    }
    std::array<std::uint8_t, 16> bytes{};
    held.to_bytes(bytes.data(), 16);
    const std::uint32_t low = slot.number <= 63 ? 4 : 8;
    std::array<std::uint8_t, 8> replacement{};
    value.to_bytes(replacement.data(), 8);
    std::memcpy(bytes.data(), replacement.data(), low);
    pending.push_back({vector, integer_variant::from_bytes(bytes.data(), 16, false)});
}

} // namespace

bool ReadRegisterBlockViaStub(const MipsRegisterLayout& layout, MipsStubRegisterSource& source,
                              std::uint32_t category, void* buffer, std::uint32_t size) {
    const std::vector<MipsBlockSlot> slots = layout.BlockSlots(category);
    const std::uint32_t replyLength = source.ReplyLength();
    if (replyLength == 0 || buffer == nullptr || !StubBlockFits(slots, size)) {
        return false;
    }
    // The block read brings the gdbserver's reply up to date; the slots are then asked by number.
    std::vector<std::uint8_t> scratch(replyLength);
    if (!source.ReadBlock(category, scratch.data(), replyLength)) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (const MipsBlockSlot& slot : slots) {
        StubReadSlot(source, slot, out);
        out += slot.size;
    }
    return true;
}

bool WriteRegisterBlockViaStub(const MipsRegisterLayout& layout, MipsStubRegisterSource& source,
                               bool bigEndian, std::uint32_t category, const void* buffer,
                               std::uint32_t size) {
    // "All" names no block of its own to write.
    const std::vector<MipsBlockSlot> slots =
        category == category::all ? std::vector<MipsBlockSlot>() : layout.BlockSlots(category);
    const std::uint32_t replyLength = source.ReplyLength();
    if (replyLength == 0 || buffer == nullptr || !StubBlockFits(slots, size)) {
        return false;
    }
    std::vector<std::uint8_t> reply(replyLength);
    if (!source.ReadBlock(category, reply.data(), replyLength)) {
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::vector<StubPendingVector> pending;
    for (const MipsBlockSlot& slot : slots) {
        StubWriteSlot(source, slot, in, reply, bigEndian, pending);
        in += slot.size;
    }
    if (!source.WriteBlock(category, reply.data(), replyLength)) {
        return false;
    }
    // The vector registers go after the reply: written before it, they would be overwritten by
    // the reply's older copy of them.
    for (const StubPendingVector& vector : pending) {
        source.WriteThreadRegister(vector.number, vector.value);
    }
    return true;
}

} // namespace mips_regs
