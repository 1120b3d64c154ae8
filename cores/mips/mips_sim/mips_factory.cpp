/*
 * Wraps a simulator target in a MIPS info object, picking by the architecture family in the
 * target's description.
 */
#include "cores/mips/mips_sim/mips_factory.h"

#include "cores/framework/simulator_target_view.h"
#include "cores/mips/mips_sim/mips_xq_info_impl.h"
#include "targets/abi.h"

std::unique_ptr<simulator::xq_info>
mips_factory::create(simulator::virtual_vrell_utilities& utilities,
                     simulator::target_view& target) {
    const std::uint32_t family = target.description().family;
    if (family != targets::architecture::mips32 && family != targets::architecture::mips64) {
        // An empty pointer means no match, so callers must test the result.
        return nullptr;
    }
    return std::make_unique<mips_xq_info_impl>(utilities, target);
}
