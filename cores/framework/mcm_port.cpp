#include "cores/framework/mcm_port.h"

namespace simulator {

mcm_port::~mcm_port() = default;

} // namespace simulator
