#include "targets/cpu_info.h"

namespace targets {

memory_accessor::~memory_accessor() = default;
register_accessor::~register_accessor() = default;
accessor::~accessor() = default;

void cpu_info::set_breakpoint_features(std::uint32_t, std::uint32_t) {}

cpu_info::~cpu_info() = default;

} // namespace targets
