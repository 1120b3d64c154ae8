#pragma once

// The core code and data memories of a Korva core, found through its MCM port: which of the
// eight units of a base unit answer (16 core code, 24 core data), how large each is, and where
// they are laid out in the core's memory (code from 0x80000000, data from 0x82000000). Each unit
// is registered at its address and again every window up to 32 MiB above it, so that addresses
// the hardware aliases read the same memory; what the units leave of [0x80000000, 0x84000000)
// is registered as invalid memory. Every step is logged. The probed words are put back before
// anything is registered.

#include "cores/framework/mcm_port.h"

#include <cstdint>
#include <vector>

namespace memory {
class registrar;
} // namespace memory

namespace zel {
class logger;
} // namespace zel

namespace korva_sim {

constexpr std::uint8_t core_code_base_unit = 16;
constexpr std::uint8_t core_data_base_unit = 24;

// What discovery and registration reach: the port and the core's MCM registers.
struct core_memory_port {
    zel::logger& log;
    simulator::mcm_port& port;
    simulator::target_view& target;
    simulator::mcm_registers registers;
    bool wait_for_idle = false;
};

struct core_memory_unit {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint8_t unit = 0;
};

// The size of one unit in bytes (0 when it cannot be told), by the wrap of test patterns
// written at doubling offsets; is_rom tells a unit that kept none of the patterns. Words go
// through `words` with the unit as memory type.
std::uint32_t find_core_memory_end(zel::logger& log, memory::basic_accessor& words,
                                   std::uint8_t unit, bool& is_rom);

// The units of one base unit that answer, measured and laid out.
std::vector<core_memory_unit> discover_core_units(zel::logger& log, memory::basic_accessor& words,
                                                  std::uint8_t base);

// Both bases found and registered in memory type 0 (and each unit in its own memory type). A
// port failure during a base's discovery is logged and leaves that base without units.
void register_core_memory_units(const core_memory_port& port, memory::registrar& registrar);

} // namespace korva_sim
