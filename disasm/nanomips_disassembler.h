#pragma once

// The entry of the table-driven nanoMIPS decoder: one instruction of 16, 32 or 48 bits from
// three halfwords. Until the decode tables are built every word is refused with -1, which the
// callers show as a ".word" line.

#include <cstdint>
#include <string>

namespace disasm {

struct NanoMipsDecodeContext {
    std::uint64_t address = 0;
    // Attribute bits that the caller accepts; an entry with attributes needs one of them.
    std::uint32_t attribute_mask = 0xFFFFFFFFu;
    // 0xD000000 nanomips, 0xE000000 nanomips64.
    std::uint32_t isa_mode = 0;
    // Marker byte 0xA2 before each printed target address.
    bool mark_addresses = false;
    // Variant mnemonics ("NOP[32]") instead of the plain ones.
    bool size_variant = false;
    // Names a coprocessor 0 register (flag, register, select); null for numbers only.
    std::string (*cp0_register_name)(std::int32_t, std::uint32_t, std::uint32_t) = nullptr;
};

// The size of the instruction in bits with its text, entry kind (0 trap, 1 plain, 2 exception
// return, 3 call, 4 return, 5 branch) and instruction id; or a negative code with its message
// in the text (-1 "failed to disassemble").
std::int32_t NanoMipsDisassemble(const NanoMipsDecodeContext& context,
                                 const std::uint16_t halfwords[3], std::string& text,
                                 std::int32_t& kind, std::int32_t& id);

} // namespace disasm
