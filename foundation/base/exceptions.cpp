#include "foundation/base/exceptions.h"

namespace exceptions {

void raise_category_error(std::uint8_t code, const std::string& message) {
    throw command_error(code, message);
}

void raise_probe_category_error(std::uint8_t code, const std::string& message) {
    throw probe_error(code, message);
}

void raise_simulator_category_error(std::uint8_t code, const std::string& message) {
    throw internal_error(code, message);
}

} // namespace exceptions
