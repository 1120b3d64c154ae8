#pragma once

// Run control of the Pyrn core: routes its vector halt triggers with one register write, keeps
// its own mask of halted threads (the core has no latched halt status of its own) and detects
// and recovers from the Pyrn lock-up in which a memory fault leaves the debug port unable to
// select a thread. Recovery saves the core's critical registers, soft-resets the core and
// restores them. Both lock-up operations force the KDBG debug port first. Main thread only.

#include "cores/korva/execution_korva.h"

#include <cstdint>

namespace korva {

class execution_pyrn : public execution_korva {
public:
    // Registers of the critical state kept across a recovery.
    static constexpr unsigned critical_words = 30;

    using execution_korva::execution_korva;

    bool set_vector_halt_triggers(std::uint16_t thread) override;
    bool bellydown_read() override;
    bool fix_bellydown() override;
    void clear_halt_mask(std::uint32_t bits) override;
    std::uint32_t halted_mask(std::uint16_t thread) override;

private:
    // Selects thread 0 on the debug port, forcing the port when that fails; false when thread 0
    // is not selected in the end.
    bool force_port();
    void release_port();
    // One word through the port's own address and data registers.
    bool direct_read(std::uint32_t address, std::uint32_t wait_bits, std::uint32_t& out);
    bool direct_write(std::uint32_t address, std::uint32_t value, std::uint32_t wait_bits);
    bool read_fault0(const char* source, int level, std::uint32_t& fault);
    bool critical_state(bool save);
    bool transfer_register(std::uint32_t index, std::uint32_t& value, bool save);

    std::uint32_t halted_mask_ = 0;
    bool forced_ = false;
    std::uint16_t saved_diag_ = 0;
    std::uint32_t critical_[critical_words] = {};
};

} // namespace korva
