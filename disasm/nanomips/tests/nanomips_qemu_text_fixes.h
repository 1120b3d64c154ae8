#pragma once

// Pieces of the corrections that turn qemu's nanoMIPS text of a word into ours: qemu puts one
// blank after the mnemonic, names some registers by number ("r12", "$28") or by their o32 names
// ("v0", "v1"), and prints target addresses without leading zeros.

#include "disasm/nanomips/nanomips_decoder.h"
#include "disasm/nanomips/nanomips_operands.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace nanomips_test {

// The mnemonic followed by two blanks, as the formatters print it, in place of qemu's one.
inline std::string qemu_mnemonic_two_blanks(const std::string& text) {
    const std::size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(0, blank) + " " + text.substr(blank);
}

// Our name of a register that qemu names "rN", "$N", "v0" or "v1"; any other token unchanged.
inline std::string qemu_register_by_number(const std::string& token) {
    if (token == "v0" || token == "v1") {
        return disasm::NanoMipsGprName(disasm::NanoMipsDecodeContext{}, token == "v0" ? 2 : 3);
    }
    const bool numbered = (token.size() == 2 || token.size() == 3) &&
                          (token[0] == 'r' || token[0] == '$') &&
                          token.find_first_not_of("0123456789", 1) == std::string::npos;
    const unsigned long n = numbered ? std::strtoul(token.c_str() + 1, nullptr, 10) : 32;
    return n < 32 ? disasm::NanoMipsGprName(disasm::NanoMipsDecodeContext{}, n) : token;
}

// Every register token of the operands renamed as above (tokens end at ',', ' ', '(' and ')').
inline std::string qemu_registers_by_number(const std::string& text) {
    std::string out;
    std::string token;
    for (char c : text + ' ') {
        if (c == ',' || c == ' ' || c == '(' || c == ')') {
            out += qemu_register_by_number(token);
            token.clear();
            out += c;
        } else {
            token += c;
        }
    }
    out.pop_back();
    return out;
}

// The last operand, a hexadecimal target address, zero-filled to the eight digits of a 32-bit
// address.
inline std::string qemu_target_zero_filled(const std::string& text) {
    const std::size_t at = text.rfind("0x");
    if (at == std::string::npos || text.size() - at - 2 >= 8) {
        return text;
    }
    return text.substr(0, at + 2) + std::string(8 - (text.size() - at - 2), '0') +
           text.substr(at + 2);
}

// Where the last operand (after the last ", ") begins.
inline std::size_t qemu_last_operand(const std::string& text) {
    const std::size_t comma = text.rfind(", ");
    return comma == std::string::npos ? text.size() : comma + 2;
}

// The last operand replaced.
inline std::string qemu_with_last_operand(const std::string& text, const std::string& operand) {
    return text.substr(0, qemu_last_operand(text)) + operand;
}

// qemu takes the immediate of the 48-bit forms from the third halfword alone, unsigned (the high
// half of the immediate, whose low half is the second halfword): the last operand, in decimal,
// becomes the whole signed immediate where it is that halfword.
inline std::string qemu_immediate48(const std::string& text, std::uint64_t value) {
    const std::string last = text.substr(qemu_last_operand(text));
    if (last != std::to_string(value & 0xffff)) {
        return text;
    }
    return qemu_with_last_operand(text,
                                  disasm::NanoMipsDecimalText(disasm::NanoMipsImmediate48(value)));
}

// The same for a PC-relative target: qemu adds the third halfword where the whole immediate
// belongs.
inline std::string qemu_target48(const std::string& text, std::uint64_t value) {
    const std::string last = text.substr(qemu_last_operand(text));
    const std::uint64_t target = std::strtoull(last.c_str(), nullptr, 16);
    const std::uint64_t ours = (target - (value & 0xffff) +
                                static_cast<std::uint64_t>(disasm::NanoMipsImmediate48(value))) &
                               0xffffffffu;
    return qemu_with_last_operand(text, disasm::NanoMipsValueText("0x%x", ours));
}

// DLUI[48]: qemu shows the third halfword alone in bits 63..48; the second belongs in 47..32.
inline std::string qemu_upper_immediate48(const std::string& text, std::uint64_t value) {
    const std::string last = text.substr(qemu_last_operand(text));
    if (std::strtoull(last.c_str(), nullptr, 16) != (value & 0xffff) << 48) {
        return text;
    }
    return qemu_with_last_operand(
        text, disasm::NanoMipsValueText("0x%x", disasm::NanoMipsUpperImmediate48(value)));
}

// The register operand "r" printed once more before the last operand.
inline std::string qemu_register_repeated(const std::string& text) {
    const std::size_t last = qemu_last_operand(text);
    const std::size_t blank = text.find("  ");
    if (blank == std::string::npos || last <= blank + 2) {
        return text;
    }
    return text.substr(0, last) + text.substr(blank + 2, last - blank - 2) + text.substr(last);
}

// A memory operand "N(base)" of a decimal N in the catalogue's form of an immediate: decimal
// when negative, else hexadecimal.
inline std::string qemu_offset_as_immediate(const std::string& text) {
    const std::size_t open = text.rfind('(');
    const std::size_t start = text.rfind(' ', open) + 1;
    const std::string number = text.substr(start, open - start);
    if (open == std::string::npos || number.empty() ||
        number.find_first_not_of("-0123456789") != std::string::npos) {
        return text;
    }
    return text.substr(0, start) +
           disasm::NanoMipsImmediateText(disasm::NanoMipsDecodeContext{},
                                         std::strtoll(number.c_str(), nullptr, 10)) +
           text.substr(open);
}

// ADDU[4X4] and MUL[4X4]: qemu prints "rs, rt" where the catalogue prints "rt, rs, rt".
inline std::string qemu_rt_rs_rt(const std::string& text) {
    const std::size_t blank = text.find("  ");
    const std::size_t last = qemu_last_operand(text);
    if (blank == std::string::npos || last <= blank + 2) {
        return text;
    }
    const std::string rs = text.substr(blank + 2, last - blank - 4);
    const std::string rt = text.substr(last);
    return text.substr(0, blank + 2) + rt + ", " + rs + ", " + rt;
}

// LWXS[16]: qemu prints the index register as its number in hexadecimal.
inline std::string qemu_index_register_by_number(const std::string& text) {
    const std::size_t open = text.rfind("(0x");
    if (open == std::string::npos || text.back() != ')') {
        return text;
    }
    const std::uint64_t n = std::strtoull(text.c_str() + open + 3, nullptr, 16);
    return text.substr(0, open + 1) + disasm::NanoMipsGprName(disasm::NanoMipsDecodeContext{}, n) +
           ")";
}

} // namespace nanomips_test
