#include "targets/cmconfig.h"

#include <boost/make_shared.hpp>

namespace targets {
namespace mips {

namespace {
const char* const cm_name = "MIPS CM";
} // namespace

cmconfig::cmconfig() : fixed_cpu_info(cm_name, targets::architecture::mips_cm) {}

boost::shared_ptr<cpu_info> cmconfig::clone() const {
    return boost::make_shared<cmconfig>();
}

boost::shared_ptr<cpu_info> make_cm_config() {
    return boost::make_shared<cmconfig>();
}

} // namespace mips
} // namespace targets
