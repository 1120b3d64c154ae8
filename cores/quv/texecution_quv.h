#pragma once

// Run control of a Jov core through its debug register block: the status word, halt, run and
// single step, the PC (bank C index 32) and the switches that open the block's register
// windows. A code-memory write leaves the Jov's fetch pipeline stale: the next run or step
// first writes the PC back to itself, which refetches. Main thread only; false on the first
// failed transfer.

#include "cores/quv/treg_base.h"

#include <cstdint>

namespace quv {

namespace run_state {
constexpr std::uint32_t unknown = 0;
constexpr std::uint32_t running = 1;
constexpr std::uint32_t halted_reason_0 = 2;
constexpr std::uint32_t halted = 3;
} // namespace run_state

class texecution_quv {
public:
    // jtag: the TAP under the comms, for the transfers that go out as one batch (null: one at a
    // time).
    texecution_quv(const treg_base& block, target_comms_korva& comms, int log_core, int log_soc,
                   tap* jtag = nullptr);

    // CONTROL, or 0 when it cannot be read.
    std::uint32_t read_status();
    bool is_halted();
    bool halt_execution();
    bool halt();
    bool start_execution(std::uint32_t count);
    bool resume(std::uint32_t count);
    bool read_pc(std::uint32_t& value);
    bool write_pc(std::uint32_t value);
    bool set_debug_access(bool on);

    std::uint32_t state = run_state::unknown;
    bool debug_access = false;
    bool code_written = false;
    std::uint32_t sys_core_id = 0;

    jov_bus& bus() noexcept { return bus_; }
    const treg_base& block() const noexcept { return block_; }

private:
    std::uint32_t at(std::uint32_t offset) const { return block_.block_base + offset; }

    const treg_base& block_;
    jov_bus bus_;
    int log_core_;
    int log_soc_;
};

} // namespace quv
