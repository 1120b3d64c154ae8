#include "symbols/dwarf/tests/support/gdb_stops.h"

#include <sstream>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/tests/support/expression_context.h"

namespace dwarf_testing {

std::vector<GdbStop> GdbStops(const std::string& gdb, const std::string& qemu,
                              const std::string& script, const std::string& program,
                              const std::string& locations) {
    const std::string command = "timeout 120 " + gdb + " -batch -nx -ex \"python qemu='" + qemu +
                                "'; program='" + program + "'; functions=[" + locations +
                                "]\" -x " + script + " 2>/dev/null";
    std::vector<GdbStop> stops;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command))) {
        std::istringstream in(line);
        std::string word, name;
        in >> word;
        if (word == "STOP") {
            stops.emplace_back();
            in >> stops.back().function >> std::hex >> stops.back().pc >> stops.back().sp >>
                stops.back().fp;
        } else if (stops.empty()) {
            continue;
        } else if (word == "REGISTER") {
            std::uint32_t number = 0;
            std::uint64_t value = 0;
            in >> number >> std::hex >> value;
            stops.back().registers[number] = value;
        } else if (word == "ADDRESS") {
            std::uint64_t address = 0;
            in >> name >> std::hex >> address;
            stops.back().addresses[name] = address;
        } else if (word == "VALUE") {
            std::uint32_t size = 0;
            std::uint64_t value = 0;
            in >> name >> size >> std::hex >> value;
            stops.back().values[name] = {size, value};
        } else if (word == "FIELD") {
            std::uint32_t offset = 0, size = 0;
            std::uint64_t value = 0;
            in >> name >> offset >> size >> std::hex >> value;
            stops.back().fields[name].emplace_back(offset, size, value);
        } else if (word == "BOUNDS") {
            std::int64_t low = 0, high = 0;
            in >> name >> low >> high;
            stops.back().bounds[name] = {low, high};
        } else if (word == "MEMORY") {
            std::string hex;
            in >> std::hex >> stops.back().memoryAt >> hex;
            stops.back().memory = HexBytes(hex);
        }
    }
    return stops;
}

void HaltedAt(const GdbStop& stop, MachineThread& thread, bool big_endian, bool wide) {
    thread.big_endian = big_endian;
    if (wide) {
        thread.address_kind = TargetAddress::kind_64;
        thread.default_register_size = 8;
    }
    thread.frame_pointer = stop.fp;
    thread.stack_pointer = stop.sp;
    thread.registers = stop.registers;
    thread.registers[29] = stop.sp;
    thread.registers[30] = stop.fp;
    thread.memory[stop.memoryAt] = stop.memory;
}

} // namespace dwarf_testing
