/*
 * Turns instruction-set mode words into names through the disassembler's IsaModeName, skipping
 * empty names, so a result's position need not match its mode's.
 */
#include "scripting/operations/registers/isa_mode_names.h"

#include "disasm/isa_mode_text.h"

namespace Scripting {

std::vector<std::string> IsaModeNames(const std::vector<std::uint32_t>& modes) {
    std::vector<std::string> names;
    names.reserve(modes.size());
    for (const std::uint32_t mode : modes) {
        std::string name = disasm::IsaModeName(mode);
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace Scripting
