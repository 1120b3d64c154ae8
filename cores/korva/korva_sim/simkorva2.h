#pragma once

// The processors of Korva 2 and Zib cores in a simulator: beyond the IP processor they keep
// each thread's Vantle state (TXPRIVEXT bit 7), read the core's MMU configuration once, have
// FPU registers and describe themselves with family code 4, or 5 for cores of the second
// identification kind. A Zib core is a Korva 2 core with another cache.

#include "cores/korva/korva_sim/simkorvaip.h"
#include "cores/korva/korva_sim/vantle_translator.h"

namespace korva_sim {

class simkorva2 : public simkorvaip {
public:
    simkorva2(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view);

    void connect() override;
    // Adds the Vantle translators of the 1 MB and 8 MB windows to the target's memory map.
    void register_memory(memory::registrar& registrar) override;
    boost::shared_ptr<registers::context> context_registers(std::uint32_t type,
                                                            std::uint32_t variant) override;
    std::shared_ptr<const simulator::core_description> cpu_info() override;
    // Thread 0 answers the MMU configuration word read at connect.
    bool mmu_config(std::uint32_t thread, std::uint32_t& word) override;
    void write_privext(std::uint32_t thread, std::uint32_t value) override;
    // In the Vantle windows of a thread running Vantle code: the Korva word of the Vantle SWITCH
    // there (0 for other code), and whether there is one.
    std::uint32_t read_code_word(std::uint32_t thread, std::uint32_t address) override;
    bool is_switch(std::uint32_t thread, std::uint32_t address) override;
    // At a Vantle PC: 4 or 8 for a Vantle SWITCH there, 0 for other code.
    std::uint32_t instruction_length(std::uint32_t thread) override;
    // Bit 15 of TXDIVTIME.
    bool fast_ruv_context(std::uint32_t thread) override;
    // A slow context whose interrupted PC lies in Vantle code: the instruction is the Vantle
    // SWITCH its halfwords (low first) hold.
    void fix_ruv_instruction(std::uint32_t thread, std::uint32_t& instruction,
                             std::uint32_t context_address) override;
    // 0 for a SWITCH whose trap the core raised (trigger 4, or any trigger of a fast context)
    // with signal 0 to 3; the trigger otherwise.
    std::uint32_t map_ruv_trigger(std::uint32_t thread, std::uint32_t trigger, std::uint32_t signal,
                                  std::uint32_t instruction) override;
    using simkorvaip::register_settings;
    using simkorvaip::unregister_settings;
    // "Vantle Translations": kept for hosts that list it; reads 0, writes are ignored.
    void register_settings(xq_settings::registrar& registrar) override;
    void unregister_settings(xq_settings::registrar& registrar) override;
    // The fixed Code and Data windows of eight MCM units each.
    void register_core_memories(memory::registrar& registrar) override;

    // The thread's Vantle state as last seen.
    bool vantle_enabled(std::uint32_t thread) const { return thread < 4 && vantle_[thread]; }
    // The cache policy the "korva2-cache-policy" setting chose.
    const std::string& cache_policy() const noexcept { return cache_policy_; }

protected:
    bool full_trigger_context() override { return true; }
    void add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) override;

private:
    // The translators' view of the threads: the remembered Vantle states; plain accesses are
    // left alone.
    class thread_vantle_state : public vantle_state {
    public:
        explicit thread_vantle_state(simkorva2& core) : core_(core) {}
        bool enabled(std::uint32_t thread) override { return core_.vantle_enabled(thread); }
        bool checks_address() override { return false; }
        bool address_allowed(std::uint32_t address) override;

    private:
        simkorva2& core_;
    };

    // Logs a change of the thread's Vantle state.
    void detect_vantle(std::uint32_t thread);

    bool runs_vantle_at(std::uint32_t thread, std::uint32_t address);

    thread_vantle_state vantle_state_{*this};

    std::array<bool, 4> vantle_{};
    std::uint32_t mmu_word_ = 0xFFFFFFFFu;
    std::string cache_policy_;
};

class simzib : public simkorva2 {
public:
    using simkorva2::simkorva2;
};

} // namespace korva_sim
