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

// Fills values[0 .. count - 1] (count at most 32) with the thread registers first .. first +
// count - 1 of the unit through the reader, a whole run in one read of the reader where the
// registers' indices follow each other. Bit n of the result is set when register first + n was
// read; a register that has no index, that the reader does not give or whose read throws keeps
// its value.
using KorvaRegisterBlockCallback = std::uint32_t (*)(const korvadisasm::RegisterReader* reader,
                                                     std::uint32_t unit, std::uint32_t first,
                                                     std::uint32_t count, std::uint32_t* values);
std::uint32_t RegisterBlockCallback(const korvadisasm::RegisterReader* reader, std::uint32_t unit,
                                    std::uint32_t first, std::uint32_t count,
                                    std::uint32_t* values);

// The same for the one register of a request: 0 when its value was read, -1 (the value left as
// it was) when not.
int RegisterCallback(const korvadisasm::RegisterReader* reader, PelnoxRegRequest* request);

// Loads a fresh simulation of the thread into the context: a core with the given options (the
// core configuration) at the address, the 32 control registers ct, the data and address
// registers through the callback, one call per register file (a register the reader cannot give
// as 0), then TXENABLE of the thread.
void LoadEvaluation(KORVAMARLSTONECONTEXT* ctx, std::uint32_t options, std::uint32_t thread,
                    std::uint32_t address, const korvadisasm::RegisterReader* reader,
                    KorvaRegisterBlockCallback callback, const std::uint32_t ct[32]);

// Evaluates the instruction word at the address on a thread of a core with the given options
// (the core configuration), with the 32 control registers ct and the data and address registers
// through the callback. The next PC goes to *next. Returns 0, or kKorvaEvaluationFailed when the
// step loop fails; *next is left alone then.
std::uint32_t EvaluateInstruction(KORVAMARLSTONECONTEXT* ctx, std::uint32_t* next,
                                  std::uint32_t options, std::uint32_t thread,
                                  std::uint32_t address, std::uint32_t word,
                                  const korvadisasm::RegisterReader* reader,
                                  KorvaRegisterBlockCallback callback, const std::uint32_t ct[32]);
