/*
 * Converts 32-bit register words between host-order blocks, whose slots take four or eight bytes,
 * and saved frames in the target's byte order. No function here checks an index against a length,
 * so the caller must have checked the buffer's size first.
 */
#include "debug/osaware/rtos_register_blocks.h"

#include <cstring>

namespace rtos_blocks {

std::uint32_t BlockWord(const void* block, std::size_t index, std::size_t slotBytes) {
    const std::uint8_t* at = static_cast<const std::uint8_t*>(block) + index * slotBytes;
    if (slotBytes == 8) {
        std::uint64_t slot = 0;
        std::memcpy(&slot, at, sizeof slot);
        return static_cast<std::uint32_t>(slot);
    }
    std::uint32_t word = 0;
    std::memcpy(&word, at, kWordBytes);
    return word;
}

void SetBlockWord(void* block, std::size_t index, std::uint32_t value, std::size_t slotBytes) {
    std::uint8_t* at = static_cast<std::uint8_t*>(block) + index * slotBytes;
    if (slotBytes == 8) {
        // The casts through signed types copy bit 31 upwards: 0x80000000 is stored as
        // 0xFFFFFFFF80000000, and BlockWord drops that upper half again.
        const auto slot =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
        std::memcpy(at, &slot, sizeof slot);
        return;
    }
    std::memcpy(at, &value, kWordBytes);
}

std::uint64_t LoadTarget(const std::uint8_t* at, std::size_t bytes, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // The bytes 12 34 56 78 load as 0x12345678 in big-endian order and as 0x78563412
        // otherwise. More than eight bytes would shift past the 64-bit value.
        const std::size_t shift = bigEndian ? (bytes - 1 - i) * 8 : i * 8;
        value |= static_cast<std::uint64_t>(at[i]) << shift;
    }
    return value;
}

void StoreTarget(std::uint8_t* at, std::size_t bytes, std::uint64_t value, bool bigEndian) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t shift = bigEndian ? (bytes - 1 - i) * 8 : i * 8;
        at[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

std::uint32_t FrameWord(const std::uint8_t* frame, std::size_t index, bool bigEndian) {
    return static_cast<std::uint32_t>(
        LoadTarget(frame + index * kWordBytes, kWordBytes, bigEndian));
}

void SetFrameWord(std::uint8_t* frame, std::size_t index, std::uint32_t value, bool bigEndian) {
    StoreTarget(frame + index * kWordBytes, kWordBytes, value, bigEndian);
}

} // namespace rtos_blocks
