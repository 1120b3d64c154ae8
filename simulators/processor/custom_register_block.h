#pragma once

// A simulated target that is no processor but a block of memory-mapped device registers: the
// host reads and writes its memory (memory type 0 of the target) and nothing else. It has no
// registers but a program counter that reads 0, it never runs or stops, and every cache, TLB,
// thread-context and breakpoint operation is refused.

#include "cores/framework/processor_base.h"
#include "targets/custom_register_block_config.h"
#include "targets/register_table.h"

#include <cstdint>
#include <memory>

namespace simulator {

class target_view;

class custom_register_block : public processor_base {
public:
    // Neither argument is owned; both outlive the processor.
    custom_register_block(virtual_vrell_utilities& utilities, target_view& target);

    // Only the program counter (index 0) exists: it reads as a 4-byte 0 and cannot be written.
    integer_variant read_register(std::uint32_t thread, std::uint32_t register_index) override;
    void write_register(std::uint32_t thread, std::uint32_t register_index,
                        const integer_variant& value) override;
    // A table without registers.
    const registers::simple_table& register_table(std::uint32_t thread) override;
    void resume(std::uint32_t, bool) override {}
    void halt(std::uint32_t) override {}
    memory::accessor& memory() override;
    bool held() override { return false; }
    // The device never stops, so waiting for a stop always fails.
    bool is_stopped(std::uint32_t) override { return false; }
    void acknowledge_event(std::uint32_t, thread_status_record&) override {}
    bool is_big_endian() override { return false; }
    std::uint32_t pc_register_index() override { return 0; }
    // Held in reset, as far as the stop codes go.
    std::uint32_t stop_reason(std::uint32_t, const integer_variant&, std::uint32_t) override;
    // Every stop is reported.
    std::uint32_t handle_break(std::uint32_t, std::uint32_t, const integer_variant&) override;
    std::uint16_t halt_code(std::uint32_t, std::uint32_t, const integer_variant&) override {
        return 0;
    }

    // Resets the target; unless soft, then the whole simulator link.
    void reset(bool soft) override;
    // The device's identity word (0).
    std::uint32_t core_config() override;
    void connect() override;
    // "JTag memory": the whole 32-bit space of memory type 0, when the simulator offers it.
    void register_memory(memory::registrar& registrar) override;
    // No host access needs the device halted.
    std::uint32_t needs_halt_mask() override { return 0; }
    // A new record on each call: kind 255, no threads, identity 0.
    std::shared_ptr<const core_description> cpu_info() override;

private:
    target_view& target_;
    targets::custom_register_block::config config_;
    registers::table no_registers_;
};

} // namespace simulator
