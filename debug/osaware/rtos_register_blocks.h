#pragma once

// The register blocks a kernel plug-in fills from a task's saved context and stores back into
// it: arrays of 32-bit words of the MIPS thread model, one kind per register category. The words
// sit in the host's order; the frames that kernels save on a task's stack are in the target's.

#include <cstddef>
#include <cstdint>

namespace rtos_blocks {

// The block kinds (register category indexes).
constexpr std::uint32_t kGeneral = 0;
constexpr std::uint32_t kFloatingPoint = 1;
constexpr std::uint32_t kDsp = 5;

constexpr std::size_t kWordBytes = 4;
// General: r0-r31, hi, lo, pc, Status, a word no kernel uses, EPC.
constexpr std::size_t kGeneralWords = 38;
constexpr std::size_t kHiWord = 32;
constexpr std::size_t kLoWord = 33;
constexpr std::size_t kPcWord = 34;
constexpr std::size_t kStatusWord = 35;
constexpr std::size_t kEpcWord = 37;
// Floating point: f0-f31 and the five control registers.
constexpr std::size_t kFloatingWords = 37;
// DSP: seven words.
constexpr std::size_t kDspWords = 7;

// The bytes a block of the kind takes when a layout uses every word it has; 0 for a kind that
// has no block.
constexpr std::size_t BlockBytes(std::uint32_t kind) {
    return kind == kGeneral         ? kGeneralWords * kWordBytes
           : kind == kFloatingPoint ? kFloatingWords * kWordBytes
           : kind == kDsp           ? kDspWords * kWordBytes
                                    : 0;
}

// Whether a buffer of the size holds every word of the kind's block: a shorter one is filled
// or stored by no layout.
constexpr bool Holds(std::uint32_t kind, std::size_t size) {
    return BlockBytes(kind) != 0 && size >= BlockBytes(kind);
}

// A word of a block whose words take slotBytes each: 4, or 8 where the thread model keeps a
// 32-bit core's general registers in 64-bit slots (the value sign-extended, as the core would
// hold it in a 64-bit register).
std::uint32_t BlockWord(const void* block, std::size_t index, std::size_t slotBytes = kWordBytes);
void SetBlockWord(void* block, std::size_t index, std::uint32_t value,
                  std::size_t slotBytes = kWordBytes);

// Holds for a general block of the slot size: every word's slot fits.
constexpr bool HoldsGeneral(std::size_t size, std::size_t slotBytes) {
    return size >= kGeneralWords * slotBytes;
}

// A value of up to eight bytes of a saved frame, in the target's byte order.
std::uint64_t LoadTarget(const std::uint8_t* at, std::size_t bytes, bool bigEndian);
void StoreTarget(std::uint8_t* at, std::size_t bytes, std::uint64_t value, bool bigEndian);

// A 32-bit word of a saved frame, in the target's byte order.
std::uint32_t FrameWord(const std::uint8_t* frame, std::size_t index, bool bigEndian);
void SetFrameWord(std::uint8_t* frame, std::size_t index, std::uint32_t value, bool bigEndian);

} // namespace rtos_blocks
