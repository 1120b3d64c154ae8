#pragma once

// The target description of a simulated board core as the host sees it: the core's descriptor
// (as the board reports it) and a chain table of one EJTAG row holding it. Header only, so that
// benchmarks that run the board in-process can use it too.

#include "jtag/chain/chain_table.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/mips_core.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ejtag_board {

// The descriptor the target description holds for a board core: PRId, Config0 to Config5 and
// a DCR with ENM for a big-endian core.
inline std::shared_ptr<tdd::mips_core>
board_descriptor(const xq_testing::mips_core_config& config) {
    const xq_testing::cpu_profile& profile =
        xq_testing::find_cpu_profile(config.profile, config.byte_order);
    auto descriptor = std::make_shared<tdd::mips_core>();
    descriptor->prid = profile.prid;
    for (std::size_t i = 0; i < profile.config.size(); ++i) {
        descriptor->config[i] = profile.config[i];
    }
    descriptor->dcr = config.byte_order == xq_testing::cpu_byte_order::big ? (1u << 29) : 0u;
    return descriptor;
}

// A chain table of one "mips_ejtag" row: the board core at chain position `position`, on a
// chain of `taps` TAPs.
inline tdd::chain_table board_table(const xq_testing::mips_core_config& config,
                                    std::uint32_t position = 0, std::uint32_t taps = 1) {
    tdd::chain_table table;
    tdd::soc row;
    row.pos_in_chain = position;
    row.ir_length = xq_testing::ejtag_ir_length;
    row.tap_type = tdd::tap_types::mips_ejtag;
    row.core_count = 1;
    row.cores.push_back(board_descriptor(config));
    table.header.taps_on_chain = taps;
    table.header.soc_count = 1;
    table.rows.push_back(row);
    return table;
}

} // namespace ejtag_board
