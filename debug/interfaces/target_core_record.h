#pragma once

// What the target registry knows of one core of a target, as the board support lookup uses it:
// where the core sits on the probe's JTAG chain and which package file was configured for it.

#include <cstdint>
#include <string>

struct TargetCoreRecord {
    // The SoC's place on the board, counted from 0.
    std::uint32_t socIndex = 0;
    // The SoC's JTAG identification; 0 and 0xFFFFFFFF mean none.
    std::uint32_t jtagId = 0;
    // The core's place within its SoC (or, with selectSocByIndex clear, on the board).
    std::uint32_t coreIndex = 0;
    // Set: the SoC is chosen by socIndex. Clear: coreIndex counts over all SoCs of the board.
    bool selectSocByIndex = false;
    // The configured package file; empty for automatic search.
    std::string zizFile;
};
