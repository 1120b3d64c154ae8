#include "cores/quv/quv_sim/quv_xq_info_impl.h"

#include "cores/quv/quv_sim/quv.h"

namespace simulator {

std::unique_ptr<processor> quv_xq_info_impl::create_processor() {
    return std::make_unique<quv>(utilities_, view_);
}

} // namespace simulator
