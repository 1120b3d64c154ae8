#pragma once

// The Jov rules that need no thread: the address translation windows of a core's configuration,
// status words and run status, the break op-codes, the next code address and the step rules.

#include "debug/comms/quv_comms.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace jov {

// What the windows are computed from: the static configuration words (numbered from 1, so
// word k is staticConfig[k - 1]), the six ZIZ words and the facts of the core.
struct WindowInputs {
    std::int32_t version = 320;
    bool wide = true;
    std::uint32_t targetSpace = 12;
    std::array<std::uint32_t, 22> staticConfig{};
    std::array<std::uint32_t, 6> ziz{};
    // The limit word as read; readOk false when the read failed.
    std::uint32_t limitWord = 0;
    bool limitReadOk = false;
};

struct Windows {
    QuvTranslations translations;
    // One line per window left out, saying which and why.
    std::vector<std::string> leftOut;
};

// The full window map of a core from version 320 on. Every address is computed in 64 bits; a
// window that does not fit 32 bits, or whose limit lies below its base, is left out.
Windows BuildWindows(const WindowInputs& inputs);
// The one code window of a core below version 320 (code base and size in code units).
Windows BuildCodeOnlyWindow(std::uint32_t codeBase, std::uint32_t codeSize);
// The bootstrap map of a core on hardware: the JTAG space straight onto the bus registers.
QuvTranslations BootstrapWindows();

// Bus bases of a version's system bus registers and peripheral bus.
std::uint32_t BusRegisterBase(std::int32_t version);
std::uint32_t PeripheralBusBase(std::int32_t version);

// A status word's texts: kind 0 or 1 sets the group "GENERAL" and, for the codes it knows,
// the status text; other kinds and codes leave the status text as it was.
void DescribeStatusWord(std::uint32_t kind, std::uint32_t code, std::string& statusText,
                        std::string& groupText);

// The run status of a kind-1 stop by its flags; kHardwareBreakCheck when the flags say a
// hardware break may have been hit (the caller checks the comparators).
constexpr std::uint32_t kHardwareBreakCheck = 0xFFFFFFFFu;
std::uint32_t RunStatusFromFlags(std::uint32_t flags, std::int32_t version);
// The run status after a hardware break check: 11 for a hit at a hardware breakpoint, else by
// the last stop value (8, 9 or 10 give 11), else 6.
std::uint32_t RunStatusAfterBreakCheck(bool hitAtHardwareBreakpoint, std::uint32_t lastStop);

// The software break op-code: 12 bytes E6 FF.. on a fixed-length core; on a variable-length
// core the first n bytes of 35 FF FF repeated, n the decoded instruction size when that is 3,
// 6 or 12, else 3 (also when the decode failed).
std::vector<std::uint8_t> BreakOpcode(bool variableLength, bool decoded,
                                      std::uint32_t instructionSize);

// The address after an instruction of size bytes (plus one unit when extraUnit is set), in
// code units of unitBytes; a 32-bit address wraps in 32 bits.
TargetAddress NextCodeAddress(const TargetAddress& address, std::uint32_t sizeBytes, bool extraUnit,
                              std::uint32_t unitBytes);

// One step decision: the instruction class (10 to 25 known), the flags word (its low 16 bits
// the step kind) and the first candidate target, when the step request has one.
struct StepInput {
    std::uint32_t instructionClass = 0;
    std::uint32_t flags = 0;
    bool hasCandidate = false;
    TargetAddress candidate;
};
struct StepDecision {
    bool answer = false;
    bool follow = false;
    bool followSet = false;
    bool stop = false;
    bool stopSet = false;
    bool targetSet = false;
    TargetAddress target;
};
StepDecision PrepareStep(const StepInput& input);

} // namespace jov
