/*
 * Refuses each instruction alike: the id becomes 0, the text a fixed message, and the kind is left
 * as it was.
 */
#include "disasm/nanomips_disassembler.h"

namespace disasm {

namespace {
constexpr const char* failed_to_disassemble = "failed to disassemble";
} // namespace

std::int32_t NanoMipsDisassemble(const NanoMipsDecodeContext&, const std::uint16_t[3],
                                 std::string& text, std::int32_t&, std::int32_t& id) {
    id = 0;
    text = failed_to_disassemble;
    return -1;
}

} // namespace disasm
