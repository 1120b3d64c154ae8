#pragma once

// The step loop: one step of a simulated hardware thread for a given instruction word (the word
// at ulPC; code memory is never read here). It runs the per-instruction pre-step, posts a control
// request the pre-step prepared, announces the fetch on the event queue, dispatches the word by
// its top four bits to its group's executor, counts the cycle, applies the repeat count and the
// two hardware loops, and halts the thread after the step when single-stepping.
//
// Every executed step leaves at least its fetch notice in the queue, and nothing takes events
// out within one evaluation, so a second step on the same initialised context returns 2; so does
// every step after a posted control request, which is never answered.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// Step codes besides the executor's and the pre-step's own non-zero results.
constexpr std::uint32_t kPelnoxStepDone = 0;
constexpr std::uint32_t kPelnoxStepBlocked = 2;

std::uint32_t PelnoxTricky(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
