#pragma once

// Text pieces shared by the formatters whose mnemonic names its encoding under the size-variant
// flag ("ADDIU " or "ADDIU[32] ").

#include <cstdint>
#include <string>

#include "disasm/nanomips/nanomips_operands.h"

namespace disasm {
namespace nanomips_size_variant {

// The plain mnemonic text, or the one that names the encoding when the context asks for it;
// both end in one blank.
inline const char* Mnemonic(const NanoMipsDecodeContext& context, const char* plain,
                            const char* variant) {
    return context.size_variant ? variant : plain;
}

// The register at `index` of a compressed register list of `size` entries.
inline std::string ListedGpr(const NanoMipsDecodeContext& context, std::uint64_t index,
                             const std::uint64_t* list, std::uint32_t size) {
    return NanoMipsGprName(context, NanoMipsRemapRegister(context, index, list, size));
}

// A gpr3 register: the three-bit index at bit `low`.
inline std::string Gpr3(const NanoMipsDecodeContext& context, std::uint64_t value,
                        std::uint32_t low) {
    return ListedGpr(context, NanoMipsExtractBits(value, low, 3), NanoMipsGpr3, 8);
}

// A plain five-bit register field at bit `low`.
inline std::string Gpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                       std::uint32_t low) {
    return NanoMipsGprName(context, NanoMipsExtractBits(value, low, 5));
}

inline std::string Hex(std::uint64_t value) {
    return NanoMipsValueText("0x%x", value);
}

} // namespace nanomips_size_variant
} // namespace disasm
