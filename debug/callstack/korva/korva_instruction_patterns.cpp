#include "debug/callstack/korva/korva_instruction_patterns.h"

namespace korva_unwind {

namespace {

bool Matches(std::uint32_t word, std::uint32_t mask, std::uint32_t value) {
    return (word & mask) == value;
}

bool IsStackAllocateLow(std::uint32_t word) {
    return Matches(word, 0xFFF80007u, 0x82000000u);
}

bool IsStackAllocateHigh(std::uint32_t word) {
    return Matches(word, 0xFFF80007u, 0x82000001u);
}

bool IsPairPop(std::uint32_t word) {
    return Matches(word, 0xFF07FFFEu, 0xC7003FE2u) || Matches(word, 0xFF03FFFFu, 0xC70041E3u);
}

} // namespace

PatternKind ClassifyWord(std::uint32_t word) {
    if (IsStackAllocateLow(word) || IsStackAllocateHigh(word)) {
        return PatternKind::kStackAllocate;
    }
    if (Matches(word, 0xFFFFC03Fu, 0x86080026u)) {
        return PatternKind::kFramePointerFromStack;
    }
    if (word == 0x80080004u) {
        return PatternKind::kFramePointerFromStackNoOffset;
    }
    if (word == 0xA3090C20u || word == 0xA3090E21u || word == 0x00203205u) {
        return PatternKind::kFramePointerParked;
    }
    if (Matches(word, 0xFF07FFFBu, 0xB70001E3u)) {
        return PatternKind::kPairPush;
    }
    if (Matches(word, 0xFF07C07Fu, 0xB9000068u)) {
        return PatternKind::kMultiplePairPush;
    }
    if (word == 0xA3210A21u) {
        return PatternKind::kPrologueMarker;
    }
    if (IsPairPop(word)) {
        return PatternKind::kPairPop;
    }
    if (Matches(word, 0xFF000007u, 0xC9000000u)) {
        return PatternKind::kMultiplePairPop;
    }
    if (Matches(word, 0xFFF80007u, 0x8A000000u)) {
        return PatternKind::kStackRelease;
    }
    if (Matches(word, 0xFFFFC03Fu, 0x8E004026u)) {
        return PatternKind::kStackFromFramePointer;
    }
    if (word == 0x80081805u || word == 0xA3204460u || word == 0xA3204661u) {
        return PatternKind::kFramePointerRestored;
    }
    if (Matches(word, 0xFF07C001u, 0x8E000000u) || word == 0xA2212081u) {
        return PatternKind::kEpilogueNoEffect;
    }
    if (word == 0xA32008A0u) {
        return PatternKind::kReturn;
    }
    return PatternKind::kOther;
}

std::uint32_t StackAllocateAmount(std::uint32_t word) {
    const std::uint32_t amount = (word >> 3) & 0xFFFFu;
    if (IsStackAllocateLow(word)) {
        return amount;
    }
    return IsStackAllocateHigh(word) ? amount << 16 : 0;
}

std::uint32_t StackReleaseAmount(std::uint32_t word) {
    return (word >> 3) & 0xFFFFu;
}

std::uint32_t FramePointerOffset(std::uint32_t word) {
    return (word >> 6) & 0xFFu;
}

std::uint32_t PairRegister(std::uint32_t word) {
    return (word >> 19) & 0x1Fu;
}

bool PushesAddressPair(std::uint32_t word) {
    return Matches(word, 0xFF07FFFFu, 0xB70001E7u);
}

std::uint32_t MultiplePairMask(std::uint32_t word) {
    return ((word >> 6) & 0xFEu) + 1;
}

bool IsPrologueWord(std::uint32_t word) {
    switch (ClassifyWord(word)) {
    case PatternKind::kStackAllocate:
    case PatternKind::kFramePointerFromStack:
    case PatternKind::kFramePointerFromStackNoOffset:
    case PatternKind::kFramePointerParked:
    case PatternKind::kPairPush:
    case PatternKind::kMultiplePairPush:
    case PatternKind::kPrologueMarker:
        return true;
    default:
        return false;
    }
}

bool IsEpilogueWord(std::uint32_t word) {
    switch (ClassifyWord(word)) {
    case PatternKind::kPairPop:
    case PatternKind::kMultiplePairPop:
    case PatternKind::kStackRelease:
    case PatternKind::kStackFromFramePointer:
    case PatternKind::kFramePointerRestored:
    case PatternKind::kEpilogueNoEffect:
    case PatternKind::kReturn:
        return true;
    default:
        return false;
    }
}

bool IsDirectCallWord(std::uint32_t word) {
    return Matches(word, 0xFF00001Fu, 0xA0000000u);
}

bool IsCallWord(std::uint32_t word) {
    return Matches(word, 0xFF000004u, 0xAC000004u) || IsDirectCallWord(word) ||
           Matches(word, 0xFF000000u, 0xAB000000u);
}

bool IsReturnWord(std::uint32_t word) {
    return word == 0xA32008A0u;
}

std::uint64_t DirectCallTarget(std::uint64_t address, std::uint32_t word) {
    return address + ((word & 0x00FFFFE0u) >> 3);
}

bool IsCallForReturnCheck(std::uint32_t word) {
    return IsCallWord(word) || word == 0xA3200AA0u || word == 0xA3011640u;
}

} // namespace korva_unwind
