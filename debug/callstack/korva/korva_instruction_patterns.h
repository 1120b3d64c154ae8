#pragma once

// The Korva instruction words that the unwinder understands: what a prologue or an epilogue
// does to the stack, the frame pointer and the saved register pairs, and which words call or
// return. Every word is 32 bits; a word matches a pattern by its value under the pattern's mask.

#include <cstdint>

namespace korva_unwind {

// The kinds of word the analyses tell apart.
enum class PatternKind {
    kOther,
    kStackAllocate,
    kFramePointerFromStack,
    kFramePointerFromStackNoOffset,
    kFramePointerParked,
    kPairPush,
    kMultiplePairPush,
    kPrologueMarker,
    kPairPop,
    kMultiplePairPop,
    kStackRelease,
    kStackFromFramePointer,
    kFramePointerRestored,
    kEpilogueNoEffect,
    kReturn,
};

// The one kind of a word, prologue kinds first, then epilogue kinds, then the return.
PatternKind ClassifyWord(std::uint32_t word);

// Bytes a stack-allocate word (either form) adds to the stack pointer; 0 for any other word.
std::uint32_t StackAllocateAmount(std::uint32_t word);
// Bytes a stack-release word takes off the stack pointer.
std::uint32_t StackReleaseAmount(std::uint32_t word);
// The offset a frame-pointer-from-stack-pointer word adds.
std::uint32_t FramePointerOffset(std::uint32_t word);
// The register number r of a pair push or pop (single or multiple).
std::uint32_t PairRegister(std::uint32_t word);
// A pair push of the address pair A0.r/A1.r (otherwise the data pair D0.r/D1.r).
bool PushesAddressPair(std::uint32_t word);
// The pair mask of a multiple push or pop: bit j set pushes or pops pair r + j; bit 0 always.
std::uint32_t MultiplePairMask(std::uint32_t word);

bool IsPrologueWord(std::uint32_t word);
bool IsEpilogueWord(std::uint32_t word);
bool IsCallWord(std::uint32_t word);
bool IsReturnWord(std::uint32_t word);
bool IsDirectCallWord(std::uint32_t word);
// Where a direct call at the address goes.
std::uint64_t DirectCallTarget(std::uint64_t address, std::uint32_t word);
// The return-address check also takes these two words as calls.
bool IsCallForReturnCheck(std::uint32_t word);

} // namespace korva_unwind
