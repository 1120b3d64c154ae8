#pragma once

// The check made before every instruction the step loop dispatches: the hardware-loop target of
// the next instruction, a pending deferred trigger, validity on this core, the privilege rules
// of TXPRIVEXT, the shared-register rule, the read-pipeline and port rules, the control requests
// some instructions send to the host, the background interrupt test, the entry into the catch
// sequence and the timer tick.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// Control requests the check prepares in evRequest (the step loop posts them and ends the step).
constexpr std::uint32_t kPelnoxReqPortRead = 0x11;
constexpr std::uint32_t kPelnoxReqTrigger = 0x20;
constexpr std::uint32_t kPelnoxReqInterrupt = 0x21;
constexpr std::uint32_t kPelnoxReqLock = 0x30;
constexpr std::uint32_t kPelnoxReqUnlock = 0x31;
constexpr std::uint32_t kPelnoxReqMarker = 0x50;
constexpr std::uint32_t kPelnoxReqMarkerD1 = 0x51;
constexpr std::uint32_t kPelnoxReqBranchMarker = 0x53;
constexpr std::uint32_t kPelnoxReqAddMarker = 0x54;
constexpr std::uint32_t kPelnoxReqEnd = 0x55;

// Whether instruction word ulInst may execute in this step: 0 yes, 2 not in this step. Called
// with evRequest cleared and ulNextPC set.
std::uint32_t PelnoxTrickyInst(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);

// The catch sequence's step for the current halt state: a trap raised in this step (1) or a
// return from interrupt pending when it began (18).
void PelnoxCatchInst(KORVAMARLSTONECONTEXT* pKorva);
