#pragma once

// Where a flow-control instruction goes, found by running it: a fresh simulation of the thread
// is loaded into the library context with the thread's live registers, the step loop runs over
// the one instruction word, and the program counter it leaves is the target. Only the target and
// the call, return, branch and target-unresolved bits of the record come from the simulation.

#include "korvasim/korva_disasm.h"
#include "korvasim/sim/korva_register_access.h"

#include <cstdint>

// Status of an evaluation whose step loop failed (or needed a second step).
constexpr std::uint32_t kKorvaEvaluationFailed = 2;

// Fills the request's value with the thread register of its unit and number through the reader:
// 0 when read, -1 (the value left as it was) when the register has no index, the reader gives
// nothing or throws.
using KorvaRegisterCallback = int (*)(const korvadisasm::RegisterReader* reader,
                                      PelnoxRegRequest* request);
int RegisterCallback(const korvadisasm::RegisterReader* reader, PelnoxRegRequest* request);

// Loads a fresh simulation of the thread into the context: a core with the given options (the
// core configuration) at the address, the 32 control registers ct, the data and address
// registers through the callback (one the reader cannot give as 0), then TXENABLE of the thread.
void LoadEvaluation(KORVAMARLSTONECONTEXT* ctx, std::uint32_t options, std::uint32_t thread,
                    std::uint32_t address, const korvadisasm::RegisterReader* reader,
                    KorvaRegisterCallback callback, const std::uint32_t ct[32]);

// Evaluates the instruction word at the address on a thread of a core with the given options
// (the core configuration), with the 32 control registers ct and the data and address registers
// through the callback. The next PC goes to *next. Returns 0, or kKorvaEvaluationFailed when the
// step loop fails; *next is left alone then.
std::uint32_t EvaluateInstruction(KORVAMARLSTONECONTEXT* ctx, std::uint32_t* next,
                                  std::uint32_t options, std::uint32_t thread,
                                  std::uint32_t address, std::uint32_t word,
                                  const korvadisasm::RegisterReader* reader,
                                  KorvaRegisterCallback callback, const std::uint32_t ct[32]);
