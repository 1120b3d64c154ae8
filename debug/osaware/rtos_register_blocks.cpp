#include "debug/osaware/rtos_register_blocks.h"

#include <cstring>

namespace rtos_blocks {

std::uint32_t BlockWord(const void* block, std::size_t index) {
    std::uint32_t word = 0;
    std::memcpy(&word, static_cast<const std::uint8_t*>(block) + index * kWordBytes, kWordBytes);
    return word;
}

void SetBlockWord(void* block, std::size_t index, std::uint32_t value) {
    std::memcpy(static_cast<std::uint8_t*>(block) + index * kWordBytes, &value, kWordBytes);
}

std::uint32_t FrameWord(const std::uint8_t* frame, std::size_t index, bool bigEndian) {
    const std::uint8_t* at = frame + index * kWordBytes;
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < kWordBytes; ++i) {
        const std::size_t shift = bigEndian ? (kWordBytes - 1 - i) * 8 : i * 8;
        word |= static_cast<std::uint32_t>(at[i]) << shift;
    }
    return word;
}

void SetFrameWord(std::uint8_t* frame, std::size_t index, std::uint32_t value, bool bigEndian) {
    std::uint8_t* at = frame + index * kWordBytes;
    for (std::size_t i = 0; i < kWordBytes; ++i) {
        const std::size_t shift = bigEndian ? (kWordBytes - 1 - i) * 8 : i * 8;
        at[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

} // namespace rtos_blocks
