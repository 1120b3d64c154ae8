/*
 * Masks the extension bits off a mode word and switches on what remains to get the possible
 * instruction lengths.
 */
#include "disasm/instruction_sizes.h"

#include "disasm/isa_mode_text.h"
#include "foundation/text/strings.h"

#include <stdexcept>

namespace disasm {
namespace {

constexpr const char* unknown_isa_format = "unknown ISA format : %s specified";
// A word of mips32 with dsp, 0x01000008, is reduced to 0x01000000 and gives 4. Korva and shader
// bits are masked off too, so such words become 0 and end in the default case.
constexpr std::uint32_t size_key_mask = IsaMipsField | IsaJov;
// The word that heads the MIPS families' mode lists: 4-byte instructions.
constexpr std::uint32_t IsaMipsListHead = 0x10000000u;

} // namespace

std::vector<std::uint32_t> InstructionSizes(std::uint32_t isaMode) {
    switch (isaMode & size_key_mask) {
    case IsaMips32:
    case IsaMips64:
    case IsaMips32R6:
    case IsaMips64R6:
    case IsaMipsListHead:
        return {4};
    case IsaMicroMips:
    case IsaMicroMips64:
    case IsaMips16:
    case IsaMicroMipsR6:
    case IsaMicroMips64R6:
    case IsaMips16e2:
        return {2, 4};
    case IsaNanoMips:
    case IsaNanoMips64:
        return {2, 4, 6};
    case IsaJov:
        return {12};
    default:
        throw std::runtime_error(
            zel::format_text(unknown_isa_format, IsaModeName(isaMode).c_str()));
    }
}

} // namespace disasm
