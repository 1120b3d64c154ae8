#pragma once

// The core description of a shader: fixed answers, and as properties the register counts of the
// shader's descriptor.

#include "debug/threads/shader/shader_descriptor.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <string>

namespace shader {

class ShaderCpuInfo : public targets::cpu_info {
public:
    std::string name() const override { return "Shader"; }
    bool is_big_endian() const override { return false; }
    std::uint32_t architecture() const override { return 8; }
    std::uint32_t num_vpe() const override { return 1; }
    targets::property_list properties() const override { return properties_; }
    boost::shared_ptr<targets::cpu_info> clone() const override;
    void read_configuration(targets::accessor&) override {}
    bool is_valid() const override { return true; }
    std::uint32_t address_width() const override { return 64; }

    // num_shared, num_coeff, num_index, num_internal, num_temp, num_vertex, num_pixel, in that
    // order, each as an integer (the count's bit pattern).
    void AppendCounts(const ShaderDescriptor& descriptor);

private:
    targets::property_list properties_;
};

} // namespace shader
