#pragma once

// The starting state of a simulated thread before every evaluated instruction, and the small
// services every executor shares: the control-register read (TXENABLE, TXSTATUS, TXDIVTIME and
// the cycle counters composed from context fields), the TXMODE field readers, the flag and
// read-mode setters, the dual data-register write, the program-counter advance; and the trigger
// registers with their write-one-to-clear status words. None of them keeps state of its own.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// The context's message callbacks, skipped when the host left them null.
template <typename... Args>
void PelnoxLogMessage(KORVAMARLSTONECONTEXT* pKorva, const char* format, Args... args) {
    if (pKorva->pfnLog) {
        pKorva->pfnLog(pKorva, format, args...);
    }
}
template <typename... Args>
void PelnoxErrorMessage(KORVAMARLSTONECONTEXT* pKorva, const char* format, Args... args) {
    if (pKorva->pfnError) {
        pKorva->pfnError(pKorva, format, args...);
    }
}

// A cycle count truncated toward zero; counts no 64-bit integer holds (and NaN) give 0.
std::int64_t PelnoxTruncateCycles(double cycles);

// The identity bits of TXENABLE for the core family (configuration) and thread.
std::uint32_t PelnoxEnableIdentity(std::uint32_t config, std::uint32_t thread);

// Clears the thread state for an evaluation starting at the address on the thread, and makes the
// context's own event queue; the queue argument is not used (the context always queues in its
// own store). Pending control requests and expected replies are dropped with the rest, so that
// an evaluation depends only on the registers loaded after it. Returns 0.
std::uint32_t PelnoxInitContext(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulStart,
                                PelnoxEventQueue* queue, std::uint32_t ulThread);

// The control registers composed from context fields on read: TXENABLE, TXSTATUS, TXDIVTIME
// and the two cycle counters (CT.0, CT.2, CT.28, CT.30, CT.31).
constexpr std::uint32_t kPelnoxComposedCT = 1u << 0 | 1u << 2 | 1u << 28 | 1u << 30 | 1u << 31;

// The value of one of the composed registers (n & 31 in kPelnoxComposedCT).
std::uint32_t PelnoxReadComposedCT(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n);

// CT.(n & 31) as an instruction or the host sees it. Reading an enabled TXENABLE clears the
// halt reason.
inline std::uint32_t PelnoxReadCT(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n) {
    n &= 31;
    return ((kPelnoxComposedCT >> n) & 1) ? PelnoxReadComposedCT(pKorva, n) : pKorva->aulCT[n];
}

// TXMODE fields, each 0 while the thread runs at interrupt level.
std::uint32_t PelnoxModeField0(KORVAMARLSTONECONTEXT* pKorva); // bits 1..0
std::uint32_t PelnoxModeBit2(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeBit3(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeBit4(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeBit5(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeBit6(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeBit7(KORVAMARLSTONECONTEXT* pKorva);

void PelnoxSetFlags(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t value);

// The read-pipeline mode code from a mask of bits 0..15; a mask without any leaves it as it is.
void PelnoxSetRdMode(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t mask);

// D0.(register & 31) := low when a pair or unit 0, D1.(register & 31) := high when a pair or a
// non-zero unit.
void PelnoxWriteDualD(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t pair,
                      std::uint32_t reg, std::uint32_t low, std::uint32_t high);

void PelnoxAdvancePC(KORVAMARLSTONECONTEXT* pKorva);

// Writes trigger register (register & 7). TR.0 and TR.2 are write-one-to-clear status words: a 1
// written to a status bit that is 0 is reported and ignored.
void KorvaTRWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg, std::uint32_t value);

// Trigger register (register & 7); 4 reads TR.0 and 6 reads TR.2.
std::uint32_t PelnoxReadTR(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg);

// Writes 0 to TR.2 by the status rule (which clears only bit 1 and the upper half, so the status
// bits stay) and drops the pending control request.
void PelnoxClearTR2(KORVAMARLSTONECONTEXT* pKorva);
