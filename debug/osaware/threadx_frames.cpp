/*
 * Converts between the stack frame of a waiting thread and the debugger's register block by way of
 * lists of moves, so that reading and writing share one description of each layout. A caller first
 * asks ReadAccess or WriteAccess for the frame size, fetches that many bytes and hands them to
 * ReadFrame or WriteFrame. Both look at the frame's first word, build the layout for that kind and
 * check it against both buffers before they copy anything. The functions keep no state and access
 * no target memory: WriteFrame changes the caller's copy of the frame and reports how much of it
 * to store.
 */
#include "debug/osaware/threadx_frames.h"

#include <cstring>
#include <vector>

namespace threadx_frames {
namespace {

constexpr std::uint64_t kSolicited = 0;
constexpr std::uint64_t kInterrupt = 1;

// Frame sizes: 32-bit, 64-bit and microMIPS, by category.
constexpr std::size_t kGeneralFrame32 = 128;
constexpr std::size_t kMicroMipsFrame = 180;
constexpr std::size_t kFpuFrame32 = 388;
constexpr std::size_t kDspFrame32 = 424;

// One frame value and the block slots it fills.
struct Move {
    // Offsets count from the start of the frame and of the block. The two widths differ when a
    // 32-bit program is shown in 64-bit slots.
    std::size_t frameOffset;
    std::size_t frameBytes;
    std::size_t blockOffset;
    std::size_t blockBytes;
    // A second slot the same value is read into; the value is written back from the first.
    long alsoOffset = -1;
    // Only written (from the slot), never read.
    bool writeOnly = false;
    // The four frame bytes behind the value are written as zero.
    bool zeroBehind = false;
};

// A slot that the frame does not hold but a read sets: 0, or the context address plus a size.
struct Computed {
    std::size_t blockOffset;
    std::size_t blockBytes;
    // The width of the frame's values, that of the program's addresses.
    std::size_t valueBytes;
    // When set, the value is the frame's own address plus add; otherwise it is 0 and add has no
    // effect.
    bool fromContext;
    std::uint64_t add;
};

struct Layout {
    std::vector<Move> moves;
    std::vector<Computed> computed;
    // What the block must hold; exact for the floating-point block.
    std::size_t blockBytes = 0;
    bool exactBlock = false;
    // How much of the frame's start a write sends back. It can be less than was read, because a
    // solicited frame is shorter than an interrupt frame outside microMIPS.
    std::size_t writeLength = 0;
};

// Any size but 4 is handled as 8, so callers must pass one of these two widths. The copy through
// memcpy accepts a block of any alignment.
std::uint64_t LoadHost(const std::uint8_t* at, std::size_t bytes) {
    if (bytes == 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, at, 4);
        return word;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

void StoreHost(std::uint8_t* at, std::size_t bytes, std::uint64_t value) {
    if (bytes == 4) {
        const auto word = static_cast<std::uint32_t>(value);
        std::memcpy(at, &word, 4);
    } else {
        std::memcpy(at, &value, 8);
    }
}

// A 32-bit frame value in a slot of the block's width: sign-extended into a doubleword.
std::uint64_t Widen(std::uint64_t value, std::size_t frameBytes, std::size_t blockBytes) {
    // 0x80001000 becomes 0xFFFFFFFF80001000, while 0x00401000 stays as it is. Values whose frame
    // and block widths are equal pass through unchanged.
    if (frameBytes == 4 && blockBytes == 8 && (value & 0x80000000u) != 0) {
        return value | 0xFFFFFFFF00000000ull;
    }
    return value;
}

void AddGeneral(Layout& layout, std::size_t frameOffset, std::size_t frameBytes, std::size_t width,
                std::size_t slot, long alsoSlot = -1) {
    // Slots are counted in registers and turned into byte offsets here: slot 30 starts at byte 240
    // with a width of 8 and at byte 120 with a width of 4.
    Move move{frameOffset, frameBytes, slot * width, width};
    if (alsoSlot >= 0) {
        move.alsoOffset = alsoSlot * static_cast<long>(width);
    }
    layout.moves.push_back(move);
}

// Everything but solicited is laid out as an interrupt frame, so the kind must have been checked
// before; UsableLayout does that.
Layout GeneralLayout(const ThreadxFrameShape& shape, std::uint64_t kind) {
    Layout layout;
    const std::size_t width = shape.wideSlots ? 8 : 4;
    layout.blockBytes = kGeneralSlots * width;
    if (shape.microMips) {
        constexpr std::size_t word = 4;
        if (kind == kSolicited) {
            // Ascending here, unlike the other frames: offset 24 holds slot 16 and offset 52 holds
            // slot 23.
            for (std::size_t i = 0; i < 8; ++i) {
                AddGeneral(layout, 24 + 4 * i, word, width, 16 + i);
            }
            AddGeneral(layout, 56, word, width, 30, 29);
            AddGeneral(layout, 60, word, width, 34);
            AddGeneral(layout, 88, word, width, 32);
            AddGeneral(layout, 92, word, width, 33);
            AddGeneral(layout, 100, word, width, 35);
            // A solicited frame gives no value for slot 31, so a read reports 0. Being computed,
            // the slot is ignored on a write.
            layout.computed.push_back({31 * width, width, word, false, 0});
        } else {
            for (std::size_t i = 0; i < 8; ++i) {
                AddGeneral(layout, 4 + 4 * i, word, width, 16 + i);
            }
            for (std::size_t i = 0; i < 15; ++i) {
                AddGeneral(layout, 56 + 4 * i, word, width, 1 + i);
            }
            AddGeneral(layout, 116, word, width, 24);
            AddGeneral(layout, 120, word, width, 25);
            AddGeneral(layout, 128, word, width, 31);
            AddGeneral(layout, 156, word, width, 32);
            AddGeneral(layout, 160, word, width, 33);
            AddGeneral(layout, 168, word, width, 35);
            AddGeneral(layout, 176, word, width, 37, 34);
            // Slot 29 becomes the address just past the frame: a context at 0x80001000 gives
            // 0x800010B4.
            layout.computed.push_back({29 * width, width, word, true, kMicroMipsFrame});
        }
        // Both kinds send back all 180 bytes; those that no move covers return as they were read.
        layout.writeLength = kMicroMipsFrame;
        return layout;
    }
    // The 64-bit frame is the 32-bit one with every offset doubled.
    const std::size_t word = shape.wide ? 8 : 4;
    const std::size_t scale = word / 4;
    // Offsets below are those of the 32-bit frame: 124 stays 124 there and becomes 248 in a 64-bit
    // frame.
    auto add = [&](std::size_t offset, std::size_t slot, long also = -1) {
        AddGeneral(layout, offset * scale, word, width, slot, also);
    };
    if (kind == kSolicited) {
        // A write takes this value from slot 30, so a change to slot 29 alone does not reach a
        // solicited frame.
        add(4, 30, 29);
    } else {
        add(4, 30);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        // Saved in descending order: offset 8 holds slot 23 and offset 36 holds slot 16.
        add(8 + 4 * i, 23 - i);
    }
    add(40, 32);
    add(44, 33);
    if (kind == kSolicited) {
        add(48, 34);
        add(52, 35);
        layout.computed.push_back({31 * width, width, word, false, 0});
        layout.writeLength = 56 * scale;
        return layout;
    }
    add(48, 25);
    add(52, 24);
    for (std::size_t i = 0; i < 15; ++i) {
        add(56 + 4 * i, 15 - i);
    }
    add(116, 31);
    add(120, 35);
    // Slot 34 is only a copy of slot 37 here, and a write takes slot 37. A solicited frame has a
    // word of its own for slot 34.
    add(124, 37, 34);
    layout.computed.push_back({29 * width, width, word, true, kGeneralFrame32 * scale});
    layout.writeLength = kGeneralFrame32 * scale;
    return layout;
}

Layout FpuLayout(const ThreadxFrameShape& shape, std::uint64_t kind) {
    Layout layout;
    layout.blockBytes = kFpuBlockBytes;
    layout.exactBlock = true;
    const std::size_t scale = shape.wide ? 2 : 1;
    const std::size_t base = (kind == kSolicited ? 56 : kGeneralFrame32) * scale;
    // A solicited frame holds only registers 20 to 31; a read leaves the block's slots for 0 to 19
    // as they were.
    const std::size_t lowest = kind == kSolicited ? 20 : 0;
    std::size_t offset = base;
    // The comparison comes before the decrement, so the body runs from 31 down to lowest and the
    // unsigned counter is not used after it wraps. In a 32-bit solicited frame register 31 is at
    // 56 and register 20 at 144, which leaves offset at 152 for the control word.
    for (std::size_t reg = 32; reg-- > lowest; offset += 8) {
        layout.moves.push_back({offset, 8, reg * 8, 8});
    }
    layout.moves.push_back({offset, 4, kFpuControlOffset, 4});
    layout.writeLength = kind == kSolicited ? 156 * scale : kFpuFrame32 * scale;
    return layout;
}

Layout DspLayout(const ThreadxFrameShape& shape, std::uint64_t kind) {
    Layout layout;
    layout.blockBytes = kDspBytes;
    auto slot = [](std::size_t n) { return n * 4; };
    if (shape.microMips) {
        const std::size_t* from = nullptr;
        // Entry n is the frame offset of block word n: in a solicited frame word 0 comes from
        // offset 80 and word 6 from offset 20.
        static constexpr std::size_t solicited[] = {80, 84, 72, 76, 64, 68, 20};
        static constexpr std::size_t interrupt[] = {148, 152, 140, 144, 132, 136, 52};
        from = kind == kSolicited ? solicited : interrupt;
        for (std::size_t n = 0; n < 7; ++n) {
            layout.moves.push_back({from[n], 4, slot(n), 4});
        }
        layout.writeLength = kMicroMipsFrame;
        return layout;
    }
    const std::size_t scale = shape.wide ? 2 : 1;
    const std::size_t base = (kind == kSolicited ? 160 : 392) * scale;
    // Frame word n (of the thread's width) and the slot it holds; word 5 is only written.
    static constexpr int order[] = {1, 0, 3, 2, 5, 4, 4, 6};
    for (std::size_t n = 0; n < 8; ++n) {
        // Neighbouring slots are swapped: in a 32-bit solicited frame offset 160 holds slot 1 and
        // offset 164 holds slot 0. A write puts slot 4 into frame words 5 and 6, and a read takes
        // it from word 6.
        Move move{base + n * 4 * scale, 4, slot(static_cast<std::size_t>(order[n])), 4};
        move.writeOnly = n == 5;
        move.zeroBehind = shape.wide;
        layout.moves.push_back(move);
    }
    layout.writeLength = kind == kSolicited ? 192 * scale : kDspFrame32 * scale;
    return layout;
}

Layout LayoutOf(const ThreadxFrameShape& shape, std::uint32_t category, std::uint64_t kind) {
    switch (category) {
    case kGeneral:
        return GeneralLayout(shape, kind);
    case kFloatingPoint:
        return FpuLayout(shape, kind);
    default:
        return DspLayout(shape, kind);
    }
}

bool BlockFits(const Layout& layout, std::size_t blockSize) {
    return layout.exactBlock ? blockSize == layout.blockBytes : blockSize >= layout.blockBytes;
}

// Guards the pointer arithmetic in ReadFrame and WriteFrame, including the zero bytes a write puts
// behind a value.
bool FitsFrame(const Layout& layout, std::size_t frameSize) {
    for (const Move& move : layout.moves) {
        const std::size_t end = move.frameOffset + move.frameBytes + (move.zeroBehind ? 4 : 0);
        if (end > frameSize) {
            return false;
        }
    }
    return layout.writeLength <= frameSize;
}

// Gives the size of the larger, interrupt frame, because the kind is known only after the frame
// has been read.
std::size_t FullFrame(const ThreadxFrameShape& shape, std::uint32_t category) {
    const std::size_t scale = shape.wide ? 2 : 1;
    switch (category) {
    case kGeneral:
        return shape.microMips ? kMicroMipsFrame : kGeneralFrame32 * scale;
    case kFloatingPoint:
        return kFpuFrame32 * scale;
    default:
        return shape.microMips ? kMicroMipsFrame : kDspFrame32 * scale;
    }
}

} // namespace

Access ReadAccess(const ThreadxFrameShape& shape, std::uint32_t category, std::size_t& bytes) {
    switch (category) {
    case kGeneral:
        break;
    case kFloatingPoint:
        // Tested before the build option, so a microMIPS thread is refused even when fpuContext is
        // set.
        if (shape.microMips) {
            return Access::Refused;
        }
        if (!shape.fpuContext) {
            return Access::Unchanged;
        }
        break;
    case kDsp:
        if (!shape.dspContext) {
            return Access::Unchanged;
        }
        break;
    case 2:
    case 6:
    case 8:
    case 9:
        return Access::Unchanged;
    default:
        return Access::Refused;
    }
    // The only path that sets bytes; on the other answers the caller's variable keeps its old
    // value.
    bytes = FullFrame(shape, category);
    return Access::Frame;
}

Access WriteAccess(const ThreadxFrameShape& shape, std::uint32_t category, std::size_t& bytes) {
    // Stricter than a read: categories 2, 6, 8 and 9 read as Unchanged but are refused here.
    if (category != kGeneral && category != kFloatingPoint && category != kDsp) {
        return Access::Refused;
    }
    return ReadAccess(shape, category, bytes);
}

bool FrameKind(const ThreadxFrameShape& shape, std::uint32_t category, const std::uint8_t* frame,
               std::size_t frameSize, std::uint64_t& kind) {
    if (shape.microMips) {
        if (frameSize < 4) {
            return false;
        }
        std::uint32_t word = 0;
        std::memcpy(&word, frame, 4);
        kind = word;
        return true;
    }
    const std::size_t bytes = shape.wide && category != kFloatingPoint ? 8 : 4;
    if (frameSize < bytes) {
        return false;
    }
    kind = rtos_blocks::LoadTarget(frame, bytes, shape.bigEndian);
    return true;
}

namespace {

// The layout of the frame's kind, when the kind is one and both the block and the frame hold
// every slot it uses.
bool UsableLayout(const ThreadxFrameShape& shape, std::uint32_t category, const std::uint8_t* frame,
                  std::size_t frameSize, std::size_t blockSize, Layout& layout) {
    std::uint64_t kind = 0;
    // Without this test a first word of 2 would be taken for an interrupt frame, since the layout
    // functions only compare with solicited.
    if (!FrameKind(shape, category, frame, frameSize, kind) ||
        (kind != kSolicited && kind != kInterrupt)) {
        return false;
    }
    layout = LayoutOf(shape, category, kind);
    return BlockFits(layout, blockSize) && FitsFrame(layout, frameSize);
}

} // namespace

bool ReadFrame(const ThreadxFrameShape& shape, std::uint32_t category, const std::uint8_t* frame,
               std::size_t frameSize, std::uint64_t contextAddress, void* block,
               std::size_t blockSize) {
    Layout layout;
    if (!UsableLayout(shape, category, frame, frameSize, blockSize, layout)) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(block);
    // Slots with neither a move nor a computed value keep what the caller's block held.
    for (const Move& move : layout.moves) {
        if (move.writeOnly) {
            continue;
        }
        const std::uint64_t value = Widen(
            rtos_blocks::LoadTarget(frame + move.frameOffset, move.frameBytes, shape.bigEndian),
            move.frameBytes, move.blockBytes);
        StoreHost(out + move.blockOffset, move.blockBytes, value);
        if (move.alsoOffset >= 0) {
            StoreHost(out + move.alsoOffset, move.blockBytes, value);
        }
    }
    for (const Computed& computed : layout.computed) {
        std::uint64_t value = computed.fromContext ? contextAddress + computed.add : 0;
        // Cut to 32 bits before widening, so that an address sum wraps at 4 GiB and the sign comes
        // from bit 31.
        if (computed.valueBytes == 4) {
            value &= 0xFFFFFFFFu;
        }
        StoreHost(out + computed.blockOffset, computed.blockBytes,
                  Widen(value, computed.valueBytes, computed.blockBytes));
    }
    return true;
}

bool WriteFrame(const ThreadxFrameShape& shape, std::uint32_t category, std::uint8_t* frame,
                std::size_t frameSize, const void* block, std::size_t blockSize,
                std::size_t& writeLength) {
    Layout layout;
    if (!UsableLayout(shape, category, frame, frameSize, blockSize, layout)) {
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(block);
    // No move covers the frame's first word, so the frame keeps its kind through a write.
    for (const Move& move : layout.moves) {
        const std::uint64_t value = LoadHost(in + move.blockOffset, move.blockBytes);
        rtos_blocks::StoreTarget(frame + move.frameOffset, move.frameBytes, value, shape.bigEndian);
        if (move.zeroBehind) {
            std::memset(frame + move.frameOffset + move.frameBytes, 0, 4);
        }
    }
    writeLength = layout.writeLength;
    return true;
}

} // namespace threadx_frames
