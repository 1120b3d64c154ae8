#pragma once

// Register writes of a simulated thread by unit and register number: the control-register rules
// (masks, privilege, the effects on the thread's state), the split TXSTATUS, the read port, the
// trigger and trace units; and the small register services of the executors: the FX and ACF
// writers, the floating-point accumulator state, further TXMODE field readers, the
// deferred-trigger test and the timer tick.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// Register units.
enum PelnoxUnit : std::uint32_t {
    kPelnoxUnitCT = 0,
    kPelnoxUnitD0 = 1,
    kPelnoxUnitD1 = 2,
    kPelnoxUnitA0 = 3,
    kPelnoxUnitA1 = 4,
    kPelnoxUnitPC = 5,
    kPelnoxUnitCP = 6, // the read port
    kPelnoxUnitTR = 7,
    kPelnoxUnitTT = 8,
    kPelnoxUnitFX = 9,
};

// Status of a refused access (unknown unit, register without storage, refused read-port write).
constexpr std::uint32_t kPelnoxRegAccessFailed = 0x8000;

// A register write. ulValue goes in as the value to write and comes back as the register's value
// before the write; it keeps the written value for the read port, a refused access and an ignored
// register.
struct PelnoxRegRequest {
    std::int32_t lPrivileged;
    std::uint32_t ulUnit;
    std::uint32_t ulReg;
    std::uint32_t ulValue;
};

// Writes the request's register. Returns 0 or kPelnoxRegAccessFailed.
std::uint32_t PelnoxUnitRegAccess(KORVAMARLSTONECONTEXT* pKorva, PelnoxRegRequest* request);

// The word of a data or address unit register (units D0, D1, A0 and A1, the number confined
// to the file), null for the other units.
inline std::uint32_t* PelnoxDataAddressWord(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                            std::uint32_t reg) {
    switch (unit) {
    case kPelnoxUnitD0:
        return &pKorva->aulD0[reg & 31];
    case kPelnoxUnitD1:
        return &pKorva->aulD1[reg & 31];
    case kPelnoxUnitA0:
        return &pKorva->aulA0[reg & 15];
    case kPelnoxUnitA1:
        return &pKorva->aulA1[reg & 15];
    default:
        return nullptr;
    }
}

// The entry of the library front end and the step loop: PelnoxUnitRegAccess, with the data and
// address registers exchanged in place, since every evaluation loads all of them through here.
inline std::uint32_t PelnoxRegAccess(KORVAMARLSTONECONTEXT* pKorva, PelnoxRegRequest* request) {
    if (std::uint32_t* word = PelnoxDataAddressWord(pKorva, request->ulUnit, request->ulReg)) {
        const std::uint32_t old = *word;
        *word = request->ulValue;
        request->ulValue = old;
        return 0;
    }
    return PelnoxUnitRegAccess(pKorva, request);
}

// A run of count writes of one unit, registers first, first + 1, ... with values[i], each as
// PelnoxRegAccess makes it and in that order; old[i] (when old is given) receives what the
// request's value came back as. A run of data or address registers that stays inside its file
// is exchanged in one pass. Returns 0, or kPelnoxRegAccessFailed when any write was refused.
std::uint32_t PelnoxRegAccessBlock(KORVAMARLSTONECONTEXT* pKorva, std::int32_t lPrivileged,
                                   std::uint32_t unit, std::uint32_t first, std::uint32_t count,
                                   const std::uint32_t* values, std::uint32_t* old);

// The executors' write, privileged as the thread is; the old value goes to pulOld when given.
std::uint32_t PelnoxWriteReg(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t reg,
                             std::uint32_t value, std::uint32_t* pulOld);

// FX.(reg & 15): register numbers beyond the file wrap, as the writer's do.
inline std::uint32_t PelnoxReadFX(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg) {
    const std::uint32_t i = (reg & 15) >> 1;
    return (reg & 1) ? pKorva->aulFXOdd[i] : pKorva->aulFXEven[i];
}

// FX.(reg & 15), or with bPair the even register of its pair from ulLow and the odd one from
// ulHigh; a single odd register takes ulHigh.
void PelnoxWriteFX(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bPair, std::uint32_t reg,
                   std::uint32_t ulLow, std::uint32_t ulHigh);

// ACF register pair (code & 15): 0 ACF.0/1, 1 ACF.2/3 masked, 2 ACF.4/5, 3 clears ACF.6/7; other
// codes change nothing.
void PelnoxWriteACF(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t code, std::uint32_t ulLow,
                    std::uint32_t ulHigh);

// The floating-point unit's accumulator state.
void PelnoxSetACF(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulHigh, std::uint32_t ulLow,
                  std::uint32_t ulC);
void PelnoxGetACF(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* pulO1, std::uint32_t* pulO2,
                  std::uint32_t* pulO3, std::uint32_t* pulO4);

// TXMODE fields, 0 at interrupt level; the two wider fields apply that rule only when bGate is
// non-zero.
std::uint32_t PelnoxModeBit31(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeBit29(KORVAMARLSTONECONTEXT* pKorva);
std::uint32_t PelnoxModeField8(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bGate);  // bits 8..10
std::uint32_t PelnoxModeField12(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bGate); // bits 12..14

// Whether a deferred trigger is pending (0 or 1).
std::uint32_t PelnoxDefrPending(KORVAMARLSTONECONTEXT* pKorva);

// Advances both timers by one and marks the prescaler as ticked. Returns 1.
std::uint32_t PelnoxTimerTick(KORVAMARLSTONECONTEXT* pKorva);
