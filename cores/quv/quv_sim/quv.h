#pragma once

// The Jov DSP core of a Quv system inside a simulator. Registers follow the Jov register table:
// each descriptor's unit says how the register is reached (the memory-mapped control block, the
// hardware call stack, a constant, the system-indirect window, or a register bank of the
// simulator), and the simulator's control commands 0 to 3 move the values unless the link moves
// registers by index itself. The core runs and halts through its CONTROL word, steps through
// SINGLE_STEP, and stops on a software breakpoint one code word past it.

#include "cores/framework/processor_base.h"
#include "targets/jov_config.h"
#include "targets/register_table.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <set>

namespace simulator {

class target_view;

class quv : public processor_base {
public:
    // Register numbers of the Jov register table that the processor itself uses.
    static constexpr std::uint32_t reg_pc = 141;
    static constexpr std::uint32_t reg_control = 142;
    static constexpr std::uint32_t reg_core_id = 147;
    static constexpr std::uint32_t reg_core_rev = 148;
    static constexpr std::uint32_t reg_code_start = 149;
    static constexpr std::uint32_t reg_single_step = 160;
    static constexpr std::uint32_t reg_stack_status = 161;
    static constexpr std::uint32_t reg_stack_addr = 162;
    static constexpr std::uint32_t reg_stack_pc_data = 163;
    static constexpr std::uint32_t reg_stack_arg_data = 164;
    static constexpr std::uint32_t reg_stack_intstat = 196;
    static constexpr std::uint32_t reg_debug_enable = 205;
    static constexpr std::uint32_t reg_rd_enable = 206;
    static constexpr std::uint32_t reg_wr_enable = 207;

    // The simulator's control commands for registers.
    static constexpr std::uint32_t call_read_block = 0;
    static constexpr std::uint32_t call_write_block = 1;
    static constexpr std::uint32_t call_read_unit = 2;
    static constexpr std::uint32_t call_write_unit = 3;
    // What a register read that the simulator did not answer holds.
    static constexpr std::uint32_t unanswered = 0xDEADBEEFu;
    // The system-indirect window: the selector word and the first data word.
    static constexpr std::uint32_t window_select = 0x2001230;
    static constexpr std::uint32_t window_data = 0x2001238;
    static constexpr std::uint8_t system_bus_type = 16;

    // Neither argument is owned; both outlive the processor.
    quv(virtual_vrell_utilities& utilities, target_view& view);

    integer_variant read_register(std::uint32_t thread, std::uint32_t register_index) override;
    void write_register(std::uint32_t thread, std::uint32_t register_index,
                        const integer_variant& value) override;
    const registers::simple_table& register_table(std::uint32_t thread) override;
    void resume(std::uint32_t thread, bool single_step) override;
    void halt(std::uint32_t thread) override;
    memory::accessor& memory() override;
    bool held() override { return false; }
    bool is_stopped(std::uint32_t thread) override;
    void acknowledge_event(std::uint32_t, thread_status_record&) override {}
    bool is_big_endian() override { return false; }
    std::uint32_t pc_register_index() override { return reg_pc; }
    std::uint32_t stop_reason(std::uint32_t thread, const integer_variant& pc,
                              std::uint32_t option) override;
    // A software breakpoint moves the program counter back onto it; every other stop is
    // reported.
    std::uint32_t handle_break(std::uint32_t thread, std::uint32_t kind,
                               const integer_variant& pc) override;
    // The halt reason of the CONTROL word.
    std::uint16_t halt_code(std::uint32_t thread, std::uint32_t kind,
                            const integer_variant& pc) override;
    std::uint32_t needs_halt_mask() override { return 0; }

    boost::shared_ptr<registers::context> context_registers(std::uint32_t type,
                                                            std::uint32_t variant) override;
    // A hard reset leaves the rest of the simulator alone when this Jov is held in reset (a
    // slave of another core).
    void reset(bool soft) override;
    // The CORE_ID word found by connect.
    std::uint32_t core_config() override;
    // Identifies the Jov and switches its register access on.
    void connect() override;
    void register_memory(memory::registrar& registrar) override;
    std::uint32_t dcl_event_support() override;
    void write_tlb(std::uint32_t thread, std::uint32_t index, const tlb_entry& entry) override;
    std::vector<std::uint8_t> read_cache(std::uint32_t thread, std::uint32_t type,
                                         std::uint32_t start, std::uint32_t count,
                                         std::uint32_t ways, std::uint32_t flags) override;
    std::shared_ptr<const core_description> cpu_info() override;

    const targets::jov::config& config() const noexcept { return config_; }

private:
    std::uint32_t read_value(std::uint32_t thread, std::uint32_t number);
    std::uint32_t halt_reason();
    void enable_register_access();
    std::uint32_t check_software_breakpoint(std::uint32_t pc);
    std::array<std::uint32_t, 3> code_word(std::uint32_t index);
    bool direct_registers();
    // A word of the system bus, or 0 when it cannot be read.
    std::uint32_t system_word(std::uint32_t address);

    target_view& view_;
    boost::shared_ptr<registers::static_table> table_;
    std::set<std::uint32_t> warned_;
    targets::jov::config config_;
};

} // namespace simulator
