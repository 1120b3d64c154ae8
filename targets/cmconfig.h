#pragma once

// Description of the MIPS coherence manager, which the core models present as a pseudo core of
// a cluster. It has no identification data; every answer is fixed.

#include "targets/cpu_info.h"

#include <boost/shared_ptr.hpp>

namespace targets {
namespace mips {

class cmconfig : public cpu_info {
public:
    // "MIPS CM".
    std::string name() const override;
    bool is_big_endian() const override { return false; }
    std::uint32_t architecture() const override { return targets::architecture::mips_cm; }
    std::uint32_t num_vpe() const override { return 1; }
    // display_name only.
    property_list properties() const override;
    boost::shared_ptr<cpu_info> clone() const override;
    void read_configuration(accessor&) override {}
    bool is_valid() const override { return true; }
    std::uint32_t address_width() const override { return 64; }
};

boost::shared_ptr<cpu_info> make_cm_config();

} // namespace mips
} // namespace targets
