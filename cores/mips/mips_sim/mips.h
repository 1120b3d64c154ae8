#pragma once

// A MIPS core inside a simulator, served through the simulator's MIPS debug interface: every
// register lives at an offset of one of the simulator's memory resources, run control and cache
// maintenance are control commands of the target's view, and the caches are kept coherent
// after the host writes code.

#include "cores/framework/memory/mapping_accessor.h"
#include "cores/framework/processor_base.h"
#include "cores/mips/mips_sim/mips_synci_cache.h"
#include "targets/register_table.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace simulator {
class target_view;
} // namespace simulator

class mips : public simulator::processor_base {
public:
    // Neither argument is owned; both outlive the processor.
    mips(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view);
    ~mips() override;

    integer_variant read_register(std::uint32_t thread, std::uint32_t index) override;
    void write_register(std::uint32_t thread, std::uint32_t index,
                        const integer_variant& value) override;
    const registers::simple_table& register_table(std::uint32_t thread) override;
    void resume(std::uint32_t thread, bool single_step) override;
    void halt(std::uint32_t thread) override;
    memory::accessor& memory() override;
    bool held() override { return false; }
    bool is_stopped(std::uint32_t thread) override;
    void acknowledge_event(std::uint32_t thread, thread_status_record& entry) override;
    // Register values arrive in the target's byte order when the target's description says so.
    bool is_big_endian() override;
    std::uint32_t pc_register_index() override;
    std::uint32_t stop_reason(std::uint32_t thread, const integer_variant& pc,
                              std::uint32_t option) override;
    std::uint32_t handle_break(std::uint32_t thread, std::uint32_t kind,
                               const integer_variant& pc) override;
    // The thread's status bits for the host.
    std::uint16_t halt_code(std::uint32_t thread, std::uint32_t kind,
                            const integer_variant& pc) override;

    std::uint32_t address_size_kind() override;
    std::uint32_t thread_count() override { return thread_count_; }
    boost::shared_ptr<registers::context> context_registers(std::uint32_t type,
                                                            std::uint32_t variant) override;
    void reset(bool soft) override;
    std::uint32_t core_config() override;
    void connect() override;
    void prepare_run(std::uint32_t thread) override;
    void register_memory(memory::registrar& registrar) override;
    std::uint32_t dcl_event_support() override;
    // Every host access waits for the thread to be halted.
    std::uint32_t needs_halt_mask() override { return 15; }
    void cache_operation(std::uint32_t thread, std::uint32_t address, std::uint32_t line_size,
                         std::uint32_t operation, std::uint32_t count,
                         std::uint32_t flags) override;
    void cache_operation64(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                           std::uint32_t operation, std::uint32_t count,
                           std::uint32_t flags) override;
    std::vector<std::uint8_t> get_tcs(std::uint32_t thread) override;
    void set_active_tc(std::uint32_t thread, std::uint32_t tc) override;
    simulator::tlb_entry read_tlb(std::uint32_t thread, std::uint32_t index) override;
    void write_tlb(std::uint32_t thread, std::uint32_t index,
                   const simulator::tlb_entry& entry) override;
    std::vector<std::uint8_t> read_cache(std::uint32_t thread, std::uint32_t type,
                                         std::uint32_t start, std::uint32_t count,
                                         std::uint32_t ways, std::uint32_t flags) override;
    void write_cache(std::uint32_t thread, std::uint32_t type, std::uint32_t start,
                     std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                     std::uint32_t data_count, std::uint32_t word_size,
                     std::uint32_t tag_write) override;
    void remote_breakpoint(std::uint32_t thread, bool insert, std::uint32_t type,
                           std::uint64_t address) override;
    std::shared_ptr<const simulator::core_description> cpu_info() override;

private:
    using run_state_value = std::pair<std::uint32_t, std::uint32_t>;

    bool wide() const noexcept { return wide_; }
    void build_register_table();
    // The thread's run state and detail, as the simulator reports it and this processor keeps it.
    run_state_value run_state(std::uint32_t thread);
    // A register of thread 0 as cpu_info and the run-state check read it: byte-swapped for a
    // target whose values arrive in its own byte order.
    std::uint64_t read_plain(std::uint32_t thread, std::uint32_t index);
    void transfer_register(std::uint32_t thread, std::uint32_t index, std::uint8_t* bytes,
                           std::uint32_t& size, bool write);
    void tlb_transfer(std::uint32_t thread, std::uint32_t index, std::uint32_t* words,
                      std::uint32_t count, bool write);
    void ioctl(std::uint32_t thread, std::uint32_t code, std::uint32_t count, std::uint32_t* words);
    std::shared_ptr<memory::basic_accessor> accessor_of_unit(std::uint32_t unit) const;

    simulator::target_view& view_;
    bool wide_;
    registers::table table_;
    mips_synci_cache cache_policy_;
    // Host memory type -> the simulator's memory resource.
    std::map<std::uint8_t, std::uint8_t> resources_;
    // Accessors with access units of 1, 2, 4 and 8 bytes.
    std::array<std::shared_ptr<memory::mapping_accessor>, 4> accessors_;
    std::uint32_t thread_count_;
};
