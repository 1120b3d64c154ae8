#pragma once

// A region of an MCM unit mapped into a memory space: requests are moved down by the region's
// base and given the unit's memory type before they go through the MCM port.

#include "simulators/processor/mcm_accessor.h"

#include <cstdint>
#include <string>

namespace memory {
class registrar;
} // namespace memory

namespace simulator {

class mcm_mapped_accessor : public memory::basic_accessor {
public:
    // The target outlives the accessor.
    mcm_mapped_accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle,
                        std::uint8_t memory_type, std::uint32_t base)
        : port_(target, registers, wait_for_idle), memory_type_(memory_type), base_(base) {}

    void read(memory::request& r) override;
    void write(const memory::request& r) override;

private:
    memory::request mapped(const memory::request& r) const;

    mcm_accessor port_;
    std::uint8_t memory_type_;
    std::uint32_t base_;
};

// What one MCM region registration needs besides the registrar and the target.
struct mcm_region {
    mcm_registers registers;
    bool wait_for_idle = false;
    // The MCM unit, which is also the memory space the region is registered in.
    std::uint8_t memory_type = 0;
    std::string name;
    std::uint32_t base = 0;
    // The write access value of the space (its read access value is 4).
    std::uint32_t write_access = 4;
    // One past the region's last address; 0 for the whole space of the address kind.
    std::uint64_t end = 0;
    std::uint32_t address_kind = 1;
};

// Adds the region to the space of its memory type, served by an mcm_mapped_accessor, and sets
// the space's access values. Failures of the registrar pass unchanged.
void register_mcm_region(memory::registrar& registrar, target_view& target,
                         const mcm_region& region);

} // namespace simulator
