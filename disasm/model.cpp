#include "disasm/model.h"

namespace disasm {

const char* const memory_not_configured_text =
    "Failed to read memory (Memory not configured in MMU)";

model::~model() = default;

std::string model::FormatAddress(const TargetAddress& address) {
    return address.ToString();
}

std::string model::GetReadErrorText() {
    return memory_not_configured_text;
}

} // namespace disasm
