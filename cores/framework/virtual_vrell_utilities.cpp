#include "cores/framework/virtual_vrell_utilities.h"

namespace simulator {

virtual_vrell_utilities::~virtual_vrell_utilities() = default;

} // namespace simulator
