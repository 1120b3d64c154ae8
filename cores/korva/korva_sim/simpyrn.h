#pragma once

// The processors of Pyrn cores in a simulator: one thread, no HWSTATKORVA (an emulated stop
// status stands in for it), a reduced register set. Pyrn 2 cores keep TXPRIVEXT as a memory
// word of the thread's control area and describe themselves with family code 2.

#include "cores/korva/korva_sim/simkorvaip.h"

namespace korva_sim {

class simpyrn : public simkorvaip {
public:
    simpyrn(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view);

    std::uint32_t thread_count() override { return 1; }
    void reset(bool soft) override;
    // Adds the Pyrn window's Vantle translator to the target's memory map.
    void register_memory(memory::registrar& registrar) override;
    bool has_hwstat() override { return false; }
    // In the Pyrn Vantle window: as on Korva 2 cores, for every thread.
    std::uint32_t read_code_word(std::uint32_t thread, std::uint32_t address) override;
    bool is_switch(std::uint32_t thread, std::uint32_t address) override;
    // At a PC in the Pyrn window: 4 or 8 for a Vantle SWITCH there, 0 for other code.
    std::uint32_t instruction_length(std::uint32_t thread) override;
    // Trigger 4 with signal 0 to 3: 0 for a SWITCH, else 4; the trigger otherwise.
    std::uint32_t map_ruv_trigger(std::uint32_t thread, std::uint32_t trigger, std::uint32_t signal,
                                  std::uint32_t instruction) override;
    std::uint32_t hwstat_cached() override { return emulated_status_; }
    void hwstat_write(std::uint32_t value) override { emulated_status_ = value; }

protected:
    bool full_trigger_context() override { return true; }
    void add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) override;

private:
    std::uint32_t emulated_status_ = 0;
};

class simpyrn2 : public simpyrn {
public:
    using simpyrn::simpyrn;

    std::shared_ptr<const simulator::core_description> cpu_info() override;
    std::uint32_t read_privext(std::uint32_t thread) override;
    void write_privext(std::uint32_t thread, std::uint32_t value) override;
    // An interrupted PC in the Pyrn window: the instruction is the Vantle SWITCH its halfwords
    // (low first) hold.
    void fix_ruv_instruction(std::uint32_t thread, std::uint32_t& instruction,
                             std::uint32_t context_address) override;
};

} // namespace korva_sim
