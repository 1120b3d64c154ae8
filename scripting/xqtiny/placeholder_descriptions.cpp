#include "scripting/xqtiny/placeholder_descriptions.h"

#include <boost/make_shared.hpp>

namespace targets {

property_list offline_cpu_info::properties() const {
    return {
        {"display_name", name()},
        {"endian", std::string(is_big_endian() ? "big" : "little")},
        {"is_valid", is_valid()},
        {"address_width", static_cast<std::int32_t>(address_width())},
    };
}

boost::shared_ptr<cpu_info> offline_cpu_info::clone() const {
    return boost::make_shared<offline_cpu_info>(*this);
}

boost::shared_ptr<cpu_info> empty_cpu_info::clone() const {
    return boost::make_shared<empty_cpu_info>();
}

} // namespace targets
