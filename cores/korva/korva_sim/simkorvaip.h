#pragma once

// The processor of Korva IP cores in a simulator: it finds its threads and their DSP and FPU
// capabilities at connect, hides the registers a thread lacks, and describes the core to the
// host (family code 1).

#include "cores/korva/korva_sim/simkorva.h"

namespace korva_sim {

class simkorvaip : public simkorva {
public:
    simkorvaip(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view);

    std::uint32_t thread_count() override { return thread_count_; }
    // Thread discovery: threads up to the first whose TXENABLE reads 0 (at least one); a thread
    // with bit 11 of TXENABLE set makes the core single-threaded.
    void connect() override;
    std::shared_ptr<const simulator::core_description> cpu_info() override;
    // Beyond the plain memories: a watch on the MMU configuration register (a write re-reads
    // the cache mode) and, unless the MMU configuration says the core memories are mapped
    // otherwise (bits 29-30 equal to 2), the core memories ("korva-map-mcm-memory") and the DSP
    // RAM.
    void register_memory(memory::registrar& registrar) override;
    // The core code and data memories, as the core memory discovery finds them.
    virtual void register_core_memories(memory::registrar& registrar);
    // Memory types 4 to 7, each through the MCM port over its whole space.
    void register_dsp_ram(memory::registrar& registrar);

    bool dsp_thread(std::uint32_t thread) const { return thread < 4 && dsp_thread_[thread]; }
    bool dsp_registers(std::uint32_t thread) const { return thread < 4 && dsp_registers_[thread]; }
    bool fpu_thread(std::uint32_t thread) const { return thread < 4 && fpu_[thread]; }

protected:
    void add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) override;
    // The record with the family code and the threads' capability codes filled.
    std::shared_ptr<simulator::core_description> make_record(std::uint32_t family_code);

private:
    // A write of the MMU configuration register may have changed the cache mode.
    void refresh_cache_mode();

    std::uint32_t thread_count_ = 1;
    std::array<bool, 4> dsp_thread_{};
    std::array<bool, 4> dsp_registers_{};
    std::array<bool, 4> fpu_{};
};

} // namespace korva_sim
