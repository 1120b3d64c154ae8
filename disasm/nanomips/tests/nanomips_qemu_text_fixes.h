#pragma once

// Pieces of the corrections that turn qemu's text of the size-variant forms into ours: qemu puts
// one blank after the mnemonic, names the implied base registers by number ("$28", "$29"), prints
// target addresses without leading zeros and takes the 48-bit immediates from one halfword.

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

// qemu's text with our names for the registers it names "$N" (gp and sp as implied bases).
inline std::string qemu_registers_by_number(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_not_of("0123456789", at + 1);
        const std::size_t digits = (end == std::string::npos ? text.size() : end) - at - 1;
        if (text[at] == '$' && digits >= 1 && digits <= 2 &&
            std::stoul(text.substr(at + 1, digits)) < 32) {
            out += disasm::NanoMipsGprName(disasm::NanoMipsDecodeContext{},
                                           std::stoul(text.substr(at + 1, digits)));
            at += digits + 1;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// The mnemonic with our two blanks and the registers with our names.
inline std::string qemu_common(const std::string& text) {
    return qemu_registers_by_number(qemu_mnemonic_two_blanks(text));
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
