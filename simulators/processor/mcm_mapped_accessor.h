#pragma once

// A region of an MCM unit mapped into a memory space: requests are moved down by the region's
// base and given the unit's memory type before they go through the MCM port.

#include "simulators/processor/mcm_accessor.h"

#include <cstdint>
#include <memory>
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

// Adds the region to the space of its memory type, served by an mcm_mapped_accessor, and sets
// the space's access values. Failures of the registrar pass unchanged.
void register_mcm_region(memory::registrar& registrar, target_view& target,
                         const mcm_region& region);

// The port the Korva processors are handed: the accessors above and register_mcm_region.
class korva_mcm_port : public mcm_port {
public:
    std::shared_ptr<memory::basic_accessor>
    accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle) override;
    std::shared_ptr<memory::basic_accessor>
    mapped_accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle,
                    std::uint8_t memory_type, std::uint32_t base) override;
    void register_region(memory::registrar& registrar, target_view& target,
                         const mcm_region& region) override;
};

} // namespace simulator
