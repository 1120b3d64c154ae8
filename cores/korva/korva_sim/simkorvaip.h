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

    bool dsp_thread(std::uint32_t thread) const { return thread < 4 && dsp_thread_[thread]; }
    bool dsp_registers(std::uint32_t thread) const { return thread < 4 && dsp_registers_[thread]; }
    bool fpu_thread(std::uint32_t thread) const { return thread < 4 && fpu_[thread]; }

protected:
    void add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) override;
    // The record with the family code and the threads' capability codes filled.
    std::shared_ptr<simulator::core_description> make_record(std::uint32_t family_code);

private:
    std::uint32_t thread_count_ = 1;
    std::array<bool, 4> dsp_thread_{};
    std::array<bool, 4> dsp_registers_{};
    std::array<bool, 4> fpu_{};
};

} // namespace korva_sim
