#pragma once

// The register frames a ThreadX thread that is not running keeps on its own stack, and how a
// MIPS thread's register blocks are filled from them and written back to them. The frame's
// first word says who saved it: the thread itself when it gave up the processor (solicited, 0)
// or an interrupt (1). Frames are in the target's byte order; the register blocks hold host
// order, one slot of the thread's width per general register.

#include "debug/osaware/rtos_register_blocks.h"

#include <cstddef>
#include <cstdint>

// What decides the layout of one thread's frames.
struct ThreadxFrameShape {
    // Frames of a 64-bit program: doubleword values and frames of twice the size.
    bool wide = false;
    // The thread model's general-register block has doubleword slots (a 64-bit thread class,
    // which may serve a 32-bit program: its frame values are sign-extended into the slots).
    bool wideSlots = false;
    bool microMips = false;
    bool bigEndian = false;
    // The kernel's build options: the floating-point context (bit 1) and the DSP context (bit 2).
    bool fpuContext = false;
    bool dspContext = false;
};

namespace threadx_frames {

// Register category indexes.
constexpr std::uint32_t kGeneral = rtos_blocks::kGeneral;
constexpr std::uint32_t kFloatingPoint = rtos_blocks::kFloatingPoint;
constexpr std::uint32_t kDsp = rtos_blocks::kDsp;
// The general-register slots the frames use (0 to 37) and the DSP block's seven words.
constexpr std::size_t kGeneralSlots = rtos_blocks::kGeneralWords;
constexpr std::size_t kDspBytes = rtos_blocks::BlockBytes(rtos_blocks::kDsp);
// The floating-point block: 32 doublewords and the control word at byte 272.
constexpr std::size_t kFpuBlockBytes = 276;
constexpr std::size_t kFpuControlOffset = 272;

// What an operation on a category does.
enum class Access {
    // The frame is read (and for a write, written back).
    Frame,
    // Succeeds and leaves the block (or the frame) as it is.
    Unchanged,
    // Fails.
    Refused,
};

// What a read of the category does for the shape; on Frame, bytes is the frame's size.
Access ReadAccess(const ThreadxFrameShape& shape, std::uint32_t category, std::size_t& bytes);
// The same for a write, with no frame size; categories other than 0, 1 and 5 are refused.
Access WriteAccess(const ThreadxFrameShape& shape, std::uint32_t category, std::size_t& bytes);

// The frame's kind word as the shape reads it for the category; false when the frame is too short.
bool FrameKind(const ThreadxFrameShape& shape, std::uint32_t category, const std::uint8_t* frame,
               std::size_t frameSize, std::uint64_t& kind);

// Fills the category's block from the frame at the context address (size bytes of frame as
// ReadAccess gives them). False, with the block untouched, when the frame's kind is neither 0
// nor 1, the frame is short, or the block does not hold every slot the category's frames use.
bool ReadFrame(const ThreadxFrameShape& shape, std::uint32_t category, const std::uint8_t* frame,
               std::size_t frameSize, std::uint64_t contextAddress, void* block,
               std::size_t blockSize);

// Puts the block's values into the frame (read before, frameSize bytes) and gives the length
// of the frame's start to write back. The same refusals as ReadFrame.
bool WriteFrame(const ThreadxFrameShape& shape, std::uint32_t category, std::uint8_t* frame,
                std::size_t frameSize, const void* block, std::size_t blockSize,
                std::size_t& writeLength);

} // namespace threadx_frames
