#include "cores/framework/xq_info.h"

namespace simulator {

xq_info::~xq_info() = default;

} // namespace simulator

namespace processor_factory {

factory::~factory() = default;

} // namespace processor_factory
