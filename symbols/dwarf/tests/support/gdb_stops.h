#pragma once

// gdb-multiarch's stops in a program that runs under qemu's user-mode emulation (the machine
// tests' script, symbols/dwarf/machine/tests/data/machine_gdb_locals.py), and the halted thread
// of a stop for the expression stack machine.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "symbols/dwarf/tests/support/machine_thread.h"

namespace dwarf_testing {

// One stop of gdb in a function: the registers, where gdb finds each local and what value it
// gives it, the bounds of its arrays, and the stack.
struct GdbStop {
    std::string function;
    std::uint64_t pc = 0;
    std::uint64_t sp = 0;
    std::uint64_t fp = 0;
    std::map<std::uint32_t, std::uint64_t> registers;
    std::map<std::string, std::uint64_t> addresses;
    // (size, value) of the locals whose value is a number.
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> values;
    // (offset, size, value) of the numbers inside the structures that gdb has.
    std::map<std::string, std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>>>
        fields;
    // (low, high) index bounds of the locals that are arrays.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> bounds;
    std::uint64_t memoryAt = 0;
    std::vector<std::uint8_t> memory;
};

// gdb's stops at each of the breakpoint locations (a Python list's items, quoted), which the
// program must reach once each; gdb runs the script with the emulator.
std::vector<GdbStop> GdbStops(const std::string& gdb, const std::string& qemu,
                              const std::string& script, const std::string& program,
                              const std::string& locations);

// The halted thread of a stop: gdb's registers and the stack it read; a wide one (n64) has
// 64-bit addresses and registers.
void HaltedAt(const GdbStop& stop, MachineThread& thread, bool big_endian, bool wide = false);

} // namespace dwarf_testing
