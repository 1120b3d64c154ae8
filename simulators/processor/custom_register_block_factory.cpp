#include "simulators/processor/custom_register_block_factory.h"

#include "cores/framework/simulator_target_view.h"
#include "simulators/processor/custom_register_block_xq_info_impl.h"

namespace simulator {

std::unique_ptr<xq_info> custom_register_block_factory::create(virtual_vrell_utilities& utilities,
                                                               target_view& target) {
    if (target.description().family != family) {
        return nullptr;
    }
    return std::make_unique<custom_register_block_xq_info_impl>(utilities, target);
}

} // namespace simulator
