#pragma once

// The MCM port of a simulated Korva core as the core's processor reaches it. Some memories of
// the core (its core code and data memories, DSP RAM, the cache RAMs) are reached only through
// the port's registers; the simulator connections know how to drive the port and hand the
// processor an implementation of this interface, so that the processor layer itself never
// depends on them.

#include "foundation/numbers/basic_accessor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace memory {
class registrar;
} // namespace memory

namespace simulator {

class target_view;

// The registers of a Korva core's MCM port, by address in the core's memory.
struct mcm_registers {
    // Takes the start address, the operation and the MCM unit.
    std::uint32_t control = 0;
    // The words of a transfer flow through it.
    std::uint32_t data = 0;
    // Read for the last word of a read.
    std::uint32_t final_data = 0;
    // Non-zero once the port is idle.
    std::uint32_t status = 0;
};

// One MCM region to be registered in the memory space of its unit.
struct mcm_region {
    mcm_registers registers;
    bool wait_for_idle = false;
    // The MCM unit, which is also the memory space the region is registered in.
    std::uint8_t memory_type = 0;
    std::string name;
    // Subtracted from every address before it reaches the port.
    std::uint32_t base = 0;
    // The write access value of the space (its read access value is 4).
    std::uint32_t write_access = 4;
    // One past the region's last address; 0 for the whole space of the address kind.
    std::uint64_t end = 0;
    std::uint32_t address_kind = 1;
};

class mcm_port {
public:
    virtual ~mcm_port();

    // Moves requests through the port with their own memory type as the MCM unit. The target
    // outlives the accessor.
    virtual std::shared_ptr<memory::basic_accessor>
    accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle) = 0;
    // Moves requests down by base and gives them the unit as their memory type before they go
    // through the port.
    virtual std::shared_ptr<memory::basic_accessor>
    mapped_accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle,
                    std::uint8_t memory_type, std::uint32_t base) = 0;
    // Adds the region to the space of its memory type, served by a mapped accessor, and sets
    // the space's access values.
    virtual void register_region(memory::registrar& registrar, target_view& target,
                                 const mcm_region& region) = 0;
};

} // namespace simulator
