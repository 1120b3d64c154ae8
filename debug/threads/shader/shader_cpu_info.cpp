/*
 * Copies a shader's core description and fills its property list from descriptor counts, which
 * clones then carry along.
 */
#include "debug/threads/shader/shader_cpu_info.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace shader {

boost::shared_ptr<targets::cpu_info> ShaderCpuInfo::clone() const {
    auto copy = boost::make_shared<ShaderCpuInfo>();
    copy->properties_ = properties_;
    return copy;
}

// Appends without clearing, so a second call would list the same names twice. A count of
// 0xFFFFFFFF comes out as -1.
void ShaderCpuInfo::AppendCounts(const ShaderDescriptor& descriptor) {
    const std::pair<const char*, std::uint32_t> counts[] = {
        {"num_shared", descriptor.NumShared()}, {"num_coeff", descriptor.NumCoeff()},
        {"num_index", descriptor.NumIndex()},   {"num_internal", descriptor.NumInternal()},
        {"num_temp", descriptor.NumTemp()},     {"num_vertex", descriptor.NumVertex()},
        {"num_pixel", descriptor.NumPixel()},
    };
    for (const auto& count : counts)
        properties_.emplace_back(count.first, static_cast<std::int32_t>(count.second));
}

} // namespace shader
