#include "cores/framework/simulator_target_view.h"

namespace simulator {

target_view::~target_view() = default;

} // namespace simulator
