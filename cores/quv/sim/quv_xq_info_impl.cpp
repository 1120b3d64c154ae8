/*
 * Hands the simulator a new quv processor built on utilities_ and view_.
 */
#include "cores/quv/sim/quv_xq_info_impl.h"

#include "cores/quv/sim/quv.h"

namespace simulator {

std::unique_ptr<processor> quv_xq_info_impl::create_processor() {
    return std::make_unique<quv>(utilities_, view_);
}

} // namespace simulator
