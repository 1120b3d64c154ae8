#pragma once

// The boot modes a MIPS program can be started in: the UHI command-line boot, which hands the
// program a0 = -1 and starts it with the boot exception vectors (Status.BEV), or none.

#include "debug/threads/mips/stop/mips_stop_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mips_stop {

// The ISA-mode word of the UHI boot mode (mips32).
constexpr std::uint32_t kUhiBootIsaMode = 0x1000000;
constexpr std::uint64_t kStatusBev = 0x400000;

struct MipsBootModeEntry {
    std::string text;
    std::uint32_t isaMode = 0;
    // The thread prepares this mode before the program starts.
    bool prepared = false;
};

// The UHI boot first, then "None".
std::vector<MipsBootModeEntry> GetBootModes();

// Prepares the UHI boot for kUhiBootIsaMode: a0 = -1 (not checked), then Status.BEV set. False,
// with nothing written, for any other mode; false when Status cannot be read or written.
bool ApplyBootMode(std::uint32_t isaMode, CMipsStopHost& host);

} // namespace mips_stop
