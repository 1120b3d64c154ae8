#pragma once

// The register context of MIPS64 release 6 cores: which register categories a core has and
// which accessor serves each. These cores have no MT thread contexts, so every register of the
// thread goes to the comms as it is, the program counter through the context's cache. The
// debug-unit registers exist only on cores reached through a debug unit (DBU), which also
// reaches their GCR, CPC and GIC registers itself; elsewhere those blocks are read through the
// memory model when the core has a coherence manager, and are absent (read as zeros) when not.
//
// A failed read of a CPC or GIC base from the GCR is refused and not kept as the block's base,
// so the next access asks again.

#include "cores/mips/model/context.h"

#include <cstdint>
#include <memory>

class context_mips64r6 : public context_mips {
public:
    context_mips64r6(mips_core& core, std::shared_ptr<target_comms> comms);
    // Over any view of a core (tests).
    context_mips64r6(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms);
    ~context_mips64r6() override;

    void invalidate_pc(std::uint32_t thread) override;
    regaccessor& get_accessor(register_state& state, std::uint32_t thread, int tc,
                              std::uint32_t index) override;

    // Whether registers of the category exist on this core for the thread; caches what it
    // finds in the state. Raises code 3 "Register Index out of range" beyond the last category.
    bool is_reg_category_enabled(register_state& state, std::uint32_t thread, int category);
};
