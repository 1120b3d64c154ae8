#pragma once

// The MCM port as the tests' Korva core offers it: the core's view serves every MCM unit as a
// memory type of its own, so the port hands requests straight to the view (moved down by a
// mapped accessor's base and given its unit). It keeps each region registered through it.

#include "cores/framework/mcm_port.h"

#include <string>
#include <vector>

namespace korva_sim_testing {

class korva_test_port : public simulator::mcm_port {
public:
    std::shared_ptr<memory::basic_accessor> accessor(simulator::target_view& target,
                                                     const simulator::mcm_registers& registers,
                                                     bool wait_for_idle) override;
    std::shared_ptr<memory::basic_accessor>
    mapped_accessor(simulator::target_view& target, const simulator::mcm_registers& registers,
                    bool wait_for_idle, std::uint8_t memory_type, std::uint32_t base) override;
    void register_region(memory::registrar& registrar, simulator::target_view& target,
                         const simulator::mcm_region& region) override;

    // When set, the port never answers: every transfer of accessor() fails as a simulator
    // failure.
    bool silent = false;
    std::vector<simulator::mcm_region> regions;
    // Whether the accessors were asked to wait for the port, each time.
    std::vector<bool> waits;
};

} // namespace korva_sim_testing
