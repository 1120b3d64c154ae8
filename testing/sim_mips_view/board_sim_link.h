#pragma once

// A simulator link over the simulated board's CPUs, in process: one target, a MIPS32 core on
// Unicorn or the board's MIPS64 release 6 interpreter, running a real board program. It serves
// what a simulator's MIPS debug interface serves: memory resources (target memory, general
// registers, PC, HI/LO, CP0, the MIPS32 core's cache tags and data, the MIPS64 TLB), run control
// and run states, cache maintenance commands and resets. Runs happen on a thread of their own, as
// in a simulator; memory cannot be reached while the target runs.
//
// The run state model is the simulator's: a stop is reported once (halted, steps done, break,
// exception), after which the target reads as not running until it runs again. Tests can inject
// answers (an exit, a reset, a failed call) and see every control command that arrived.

#include "simulators/simulator_comms.h"
#include "testing/sim_mips_target/sim_mips_target.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xq_testing {

struct board_sim_options {
    bool mips64 = false;
    bool big_endian = false;
    // The ELF image loaded; the core starts at its entry, and a reset jumps there again.
    std::string program;
    std::uint32_t threads = 1;
    bool dcl_events = false;
};

// The link serves the target model of testing/sim_mips_target, its failures turned into the
// simulator exceptions of the server.
class board_sim_link : public simulator::simulator_comms {
public:
    static constexpr std::uint8_t resource_cpu = sim_mips_target::resource_cpu;
    static constexpr std::uint8_t resource_pc = sim_mips_target::resource_pc;
    static constexpr std::uint8_t resource_hi_lo = sim_mips_target::resource_hi_lo;
    static constexpr std::uint8_t resource_tlb = sim_mips_target::resource_tlb;
    static constexpr std::uint8_t resource_icache_tags = sim_mips_target::resource_icache_tags;
    static constexpr std::uint8_t resource_dcache_tags = sim_mips_target::resource_dcache_tags;
    static constexpr std::uint8_t resource_cp0 = sim_mips_target::resource_cp0;
    static constexpr std::uint8_t resource_icache_data = sim_mips_target::resource_icache_data;
    static constexpr std::uint8_t resource_dcache_data = sim_mips_target::resource_dcache_data;
    static constexpr std::uint8_t resource_ram = sim_mips_target::resource_ram;

    using command = sim_mips_target::command;

    explicit board_sim_link(const board_sim_options& options);
    ~board_sim_link() override;

    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    void hard_reset() override;
    int max_transfer_size() override { return 1024; }
    std::string statistics() override { return std::string(); }
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override { return dcl_events_; }

    sim_mips_target& model() noexcept { return model_; }
    board_cpu& cpu() noexcept { return model_.cpu(); }
    // Null for the MIPS64 board.
    unicorn_cpu* unicorn() noexcept { return model_.unicorn(); }
    mips64_board_cpu* mips64() noexcept { return model_.mips64(); }
    bool running() const noexcept { return model_.running(); }
    std::uint64_t entry() const noexcept { return model_.entry(); }

    // The next run-state query answers (status, state, detail) instead of the board.
    void inject_run_state(std::uint32_t status, std::uint32_t state, std::uint32_t detail) {
        model_.inject_run_state(status, state, detail);
    }
    // A CP0 register the CPU lacks (or shows otherwise) reads as this value.
    void present_cp0(unsigned reg, unsigned select, std::uint64_t value) {
        model_.present_cp0(reg, select, value);
    }
    // The status word that cache operations answer with (0: done).
    void set_cache_operation_status(std::uint32_t status) {
        model_.set_cache_operation_status(status);
    }
    // The word the thread status flag command answers with.
    void set_thread_flag(std::uint32_t flag) { model_.set_thread_flag(flag); }

    const std::vector<command>& commands() const noexcept { return model_.commands(); }
    // The commands of one code, in order.
    std::vector<command> commands_of(std::uint32_t code) const { return model_.commands_of(code); }
    void clear_commands() { model_.clear_commands(); }
    unsigned target_resets() const noexcept { return model_.target_resets(); }
    unsigned hard_resets() const noexcept { return model_.hard_resets(); }

private:
    void check_target(int target) const;

    sim_mips_target model_;
    bool dcl_events_;
};

} // namespace xq_testing
