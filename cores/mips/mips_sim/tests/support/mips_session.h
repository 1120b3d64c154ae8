#pragma once

// A MIPS target of the board's simulator link with its processor, made as a simulator session
// makes it: through the MIPS factory and the identity record, then connected and its memories
// registered with the session's memory map.

#include "cores/framework/simulator_processor.h"
#include "cores/framework/xq_info.h"
#include "cores/mips/mips_sim/mips_factory.h"
#include "testing/sim_mips_view/board_sim_link.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct mips_session {
    // use_mdi_sdbbp: the text of the "use-mdi-to-simulate-sdbbp" setting.
    explicit mips_session(const xq_testing::board_sim_options& options,
                          const std::string& use_mdi_sdbbp = "false");

    // A register as the target holds it: the values of a big-endian target arrive in its byte
    // order.
    std::uint64_t value(std::uint32_t index);
    void set_value(std::uint32_t index, std::uint64_t value, std::uint32_t size);
    // One single step; the thread is stopped afterwards.
    void step();
    // Single steps until the PC reaches the address (at most limit steps).
    void step_to(std::uint64_t pc, unsigned limit = 10000);
    // Target memory (host memory type 0) through the session's memory map.
    void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes);

    xq_testing::board_sim_link link;
    xq_testing::sim_utilities utilities;
    mips_factory factory;
    std::unique_ptr<simulator::xq_info> info;
    std::unique_ptr<simulator::processor> processor;
};

} // namespace test_support
