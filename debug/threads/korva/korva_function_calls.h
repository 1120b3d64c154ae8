#pragma once

// The Korva calling convention of expression function calls: which words an argument becomes,
// where each goes (argument registers, the stack, the scratch area of copied values) and the
// call sequence through D1RtP that the called function returns into. The plan is made in full
// before anything reaches the target, so that a call refused on its layout leaves registers and
// memory as they were.

#include <cstdint>
#include <utility>
#include <vector>

namespace korva_calls {

// The three words of the call sequence: a call through D1RtP, then two no-operation words; the
// call has returned when the thread stops on the last one.
constexpr std::uint32_t kCallSequence[3] = {0xAC200006u, 0xA0FFFFFEu, 0xA0FFFFFEu};
constexpr std::uint32_t kCallSequenceBytes = 12;
constexpr std::uint32_t kStopOffset = 8;

// The argument registers in the order argument words take them: D1Ar1, D0Ar2, D1Ar3, D0Ar4,
// D1Ar5, D0Ar6.
constexpr std::uint32_t kArgumentRegisters[6] = {115, 83, 114, 82, 113, 81};
constexpr std::uint32_t kResultLow = 80;      // D0Re0
constexpr std::uint32_t kResultHigh = 112;    // D1Re0
constexpr std::uint32_t kReturnPointer = 116; // D1RtP
constexpr std::uint32_t kStackPointer = 48;   // A0StP
constexpr std::uint32_t kFramePointer = 49;   // A0FrP
constexpr std::uint32_t kProgramCounter = 40;

// One argument as 32-bit words, most significant first; copied arguments are written to the
// scratch area and passed by the address of their first word.
struct ArgumentWords {
    std::vector<std::uint32_t> words;
    bool copied = false;
};

// Everything a call writes, in the order it is written.
struct CallFrame {
    // Copied arguments, stack arguments, then the call sequence: (address, word).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> memory;
    // Argument registers, D1RtP, the PC, A0FrP, A0StP: (register number, value).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
    std::uint64_t callSequence = 0;
    std::uint64_t stackPointer = 0;
    std::uint64_t stopAddress = 0;
};

// Lays out a call of the function at functionWord from the stack pointer sp with room for a
// returned value of returnAreaSize bytes (0 when it comes back in registers). The call sequence
// lies above both the return area and the last copied argument word, and the stack arguments
// above the call sequence, so that no part overwrites another. False, with the frame
// unspecified, when the frame would pass the top of the 32-bit address space.
bool PlanCallFrame(std::uint32_t sp, std::uint64_t returnAreaSize,
                   const std::vector<ArgumentWords>& arguments, std::uint32_t functionWord,
                   CallFrame& frame);

} // namespace korva_calls
