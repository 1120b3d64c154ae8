#pragma once

// The processor factories that main builds, one per processor family, in the order in which a
// simulator session asks them about each of its targets.

#include "cores/framework/xq_info.h"

#include <memory>
#include <vector>

namespace simulator {

using processor_factory_list = std::vector<std::shared_ptr<processor_factory::factory>>;

} // namespace simulator
