#include "disasm/model.h"

namespace disasm {

const char* const memory_not_configured_text =
    "Failed to read memory (Memory not configured in MMU)";

model::~model() = default;

std::string model::address_text(const TargetAddress& address) {
    return address.ToString();
}

std::string model::read_error_text() {
    return memory_not_configured_text;
}

} // namespace disasm
