#include "protocol/messages/hex_dump.h"

#include <algorithm>
#include <sstream>

namespace Nail {

namespace {

const char kDigits[] = "0123456789abcdef";

// Printable in the C locale, whatever locale the process has chosen.
bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c < 0x7f;
}

TargetAddress offset_address(const TargetAddress& start, uint64_t offset) {
    TargetAddress address = start;
    address += offset;
    return address;
}

TargetAddress minus(const TargetAddress& start, uint64_t amount) {
    TargetAddress address = start;
    address += (~amount + 1); // wraps under the address's own width
    return address;
}

void dump(std::string& out, const uint8_t* data, std::size_t count, unsigned indent,
          unsigned group_size, int byte_order, TargetAddress start) {
    if (count == 0) {
        return;
    }
    // A group size of 0 would divide by zero; it shows single bytes.
    if (group_size == 0) {
        group_size = 1;
    }
    if (start.kind == TargetAddress::kind_unset) {
        start = TargetAddress(0, TargetAddress::kind_32);
    }
    const std::string pad(indent, ' ');
    const std::size_t groups_per_line = (std::size_t{group_size} + 15) / group_size;
    const std::size_t hex_width = 32 + groups_per_line;

    std::string previous;
    std::string previous_line;
    uint64_t folded = 0;
    auto flush = [&](const TargetAddress& at) {
        if (folded == 1) {
            out += pad + minus(at, 16).ToString() + previous_line;
        } else if (folded >= 2) {
            out += pad + minus(at, 16 * folded).ToString() + "-" + minus(at, 1).ToString() +
                   " as above\n";
        }
    };

    for (std::size_t line = 0; line < count; line += 16) {
        const std::size_t line_bytes = std::min<std::size_t>(16, count - line);
        std::string hex;
        for (std::size_t group = 0; group < line_bytes; group += group_size) {
            const std::size_t in_group = std::min<std::size_t>(group_size, line_bytes - group);
            hex += ' ';
            for (std::size_t i = 0; i < in_group; ++i) {
                const std::size_t index = byte_order == 1 ? i : in_group - 1 - i;
                const uint8_t byte = data[line + group + index];
                hex += kDigits[byte >> 4];
                hex += kDigits[byte & 15];
            }
        }
        const TargetAddress address = offset_address(start, line);
        if (hex == previous) {
            ++folded;
            continue;
        }
        flush(address);
        std::string chars;
        for (std::size_t i = 0; i < line_bytes; ++i) {
            const unsigned char c = data[line + i];
            chars += IsPrintable(c) ? static_cast<char>(c) : '.';
        }
        std::string rest = hex;
        if (rest.size() < hex_width) {
            rest.append(hex_width - rest.size(), ' ');
        }
        rest += "  " + chars + "\n";
        out += pad + address.ToString() + rest;
        previous = hex;
        previous_line = rest;
        folded = 0;
    }
    flush(offset_address(start, count));
}

} // namespace

void hex_dump(std::string& out, const uint8_t* data, std::size_t count, unsigned indent,
              unsigned group_size, int byte_order, const TargetAddress& start) {
    dump(out, data, count, indent, group_size, byte_order, start);
}

void hex_dump(std::ostream& out, const uint8_t* data, std::size_t count, unsigned indent,
              unsigned group_size, int byte_order) {
    std::string text;
    dump(text, data, count, indent, group_size, byte_order, TargetAddress());
    out << text;
}

} // namespace Nail
