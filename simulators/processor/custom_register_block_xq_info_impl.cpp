#include "simulators/processor/custom_register_block_xq_info_impl.h"

#include "simulators/processor/custom_register_block.h"

namespace simulator {

std::unique_ptr<processor> custom_register_block_xq_info_impl::create_processor() {
    return std::make_unique<custom_register_block>(utilities_, target_);
}

} // namespace simulator
