#include "targets/cmconfig.h"

#include <boost/make_shared.hpp>

namespace targets {
namespace mips {

namespace {
const char* const cm_name = "MIPS CM";
} // namespace

std::string cmconfig::name() const {
    return cm_name;
}

property_list cmconfig::properties() const {
    return {{"display_name", std::string(cm_name)}};
}

boost::shared_ptr<cpu_info> cmconfig::clone() const {
    return boost::make_shared<cmconfig>();
}

boost::shared_ptr<cpu_info> make_cm_config() {
    return boost::make_shared<cmconfig>();
}

} // namespace mips
} // namespace targets
