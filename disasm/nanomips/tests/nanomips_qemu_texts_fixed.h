#pragma once

// The corrections of qemu's texts that several rows of nanomips_qemu_texts_fixed.inc share.

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

namespace {

// qemu prints a non-negative offset before "(base)" in decimal; ours is hexadecimal.
inline std::string fixed_offset_in_hex(const std::string& text) {
    const std::size_t open = text.rfind('(');
    const std::size_t from = text.rfind(' ', open) + 1;
    if (open == std::string::npos || text[from] == '-') {
        return text;
    }
    char offset[24];
    std::snprintf(offset, sizeof offset, "0x%llx", std::stoull(text.substr(from, open - from)));
    return text.substr(0, from) + offset + text.substr(open);
}

// qemu prints the coprocessor 0 moves from and to another thread context (u = 0) as MFTR or MTTR
// with n, u and sel in hexadecimal and no h (bit 3); ours name MFTC0, MFTHC0, MTTC0 or MTTHC0
// with the coprocessor 0 operand "$n, sel". Any other text of qemu's stays as it is.
inline std::string fixed_cp0_thread_move(const std::string& text, std::uint64_t value,
                                         const char* low, const char* high) {
    static const std::regex form("^M[FT]TR ([a-z0-9]+), 0x([0-9a-f]+), 0x0, 0x([0-9a-f]+)$");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        return text;
    }
    return std::string((value >> 3) & 1 ? high : low) + " " + m[1].str() + ", $" +
           std::to_string(std::stoul(m[2].str(), nullptr, 16)) + ", " +
           std::to_string(std::stoul(m[3].str(), nullptr, 16));
}

} // namespace
