#pragma once

// Description of the MIPS coherence manager, which the core models present as a pseudo core of
// a cluster. It has no identification data; every answer is fixed.

#include "targets/cpu_info.h"

#include <boost/shared_ptr.hpp>

namespace targets {
namespace mips {

class cmconfig : public fixed_cpu_info {
public:
    // "MIPS CM".
    cmconfig();
    boost::shared_ptr<cpu_info> clone() const override;
};

boost::shared_ptr<cpu_info> make_cm_config();

} // namespace mips
} // namespace targets
