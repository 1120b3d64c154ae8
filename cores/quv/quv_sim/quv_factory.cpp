#include "cores/quv/quv_sim/quv_factory.h"

#include "cores/framework/simulator_target_view.h"
#include "cores/quv/quv_sim/quv_xq_info_impl.h"

namespace simulator {

std::unique_ptr<xq_info> quv_factory::create(virtual_vrell_utilities& utilities,
                                             target_view& target) {
    if (target.description().family != family) {
        return nullptr;
    }
    return std::make_unique<quv_xq_info_impl>(utilities, target);
}

} // namespace simulator
