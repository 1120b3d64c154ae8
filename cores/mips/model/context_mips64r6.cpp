/*
 * Picks the accessor that serves a register index on this core. The index becomes a category, an
 * absent category gets the null accessor, and the rest go to the program-counter cache, a
 * memory-mapped block or the comms. Whether the core is reached through a debug unit affects both
 * the presence test and the route.
 */
#include "cores/mips/model/context_mips64r6.h"

#include <utility>

context_mips64r6::context_mips64r6(mips_core& core, std::shared_ptr<target_comms> comms)
    : context_mips64r6(view_of(core), std::move(comms)) {}

context_mips64r6::context_mips64r6(std::unique_ptr<core_view> core,
                                   std::shared_ptr<target_comms> comms)
    : context_mips(std::move(core), std::move(comms)) {}

context_mips64r6::~context_mips64r6() = default;

void context_mips64r6::invalidate_pc(std::uint32_t thread) {
    mark_pc_stale(thread);
}

bool context_mips64r6::is_reg_category_enabled(register_state& state, std::uint32_t thread,
                                               int category) {
    const bool through_dbu = core().uses_gic_team_ids();
    switch (category) {
    case dbu:
    case dbu_drseg:
    case dbu_trace_funnel:
        return through_dbu;
    case gcr_global:
    case gcr_core_local:
    case gcr_debug:
    case cpc_global_first:
    case cpc_core_local_first:
    case cpc_global:
    case cpc_core_local:
    case gic_shared:
    case gic_vpe_local:
        // Answered without probing the core. Otherwise the shared presence test decides, caching
        // its answer in state.
        if (through_dbu) {
            return true;
        }
        break;
    default:
        break;
    }
    return category_present(state, thread, category);
}

context::regaccessor& context_mips64r6::get_accessor(register_state& state, std::uint32_t thread,
                                                     int, std::uint32_t index) {
    const int c = category_of(index);
    // An index in no category (30) does not end up here as absent: category_present raises code 3
    // for it.
    if (!is_reg_category_enabled(state, thread, c)) {
        return null_;
    }
    // Tested before the debug unit route, so the program counter keeps using the context's cache
    // there too.
    if (c == pc_register) {
        return pc_;
    }
    // A debug unit reaches the coherence-manager blocks itself.
    if (core().uses_gic_team_ids()) {
        return comms_accessor_;
    }
    // Null means the category is no memory-mapped block, as with cp0, and the comms serve it.
    regaccessor* block = block_accessor(c);
    return block != nullptr ? *block : comms_accessor_;
}
