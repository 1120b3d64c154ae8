#include "jtag/ftdi/comms.h"

namespace ftdi {

namespace {

const char* const type_names[] = {"FT2232C", "FT2232H", "FT4232H"};
const char* const unknown_type_prefix = "<unknown device_type:";
const char* const unknown_type_suffix = ">";

} // namespace

std::string device_type_name(device_type type) {
    const int value = static_cast<int>(type);
    if (value >= 0 && value < static_cast<int>(sizeof type_names / sizeof type_names[0])) {
        return type_names[value];
    }
    return unknown_type_prefix + std::to_string(value) + unknown_type_suffix;
}

std::ostream& operator<<(std::ostream& os, device_type type) {
    return os << device_type_name(type);
}

comms::~comms() = default;

} // namespace ftdi
