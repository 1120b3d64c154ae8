#include "objfile/support/debug_output.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <iostream>

namespace ObjFileDebug {

namespace {

std::atomic<std::ostream*> debug_stream{nullptr};
std::atomic<std::uint32_t> category_mask{0};
std::atomic<bool> display_flag{true};
std::atomic<bool> hex_mode{false};
std::atomic<int> indent_level{0};
std::atomic<bool> indent_enabled{true};

// Longest header the dump writes; a longer label is cut.
constexpr std::size_t header_capacity = 4096;
// Hexadecimal area of a full line: 32 digits and 3 group blanks.
constexpr std::size_t hex_area = 35;

} // namespace

std::ostream& DebugStream() {
    std::ostream* stream = debug_stream.load();
    return stream ? *stream : std::cout;
}

std::ostream* SetDebugStream(std::ostream* stream) {
    std::ostream* previous = debug_stream.exchange(stream);
    return previous ? previous : &std::cout;
}

std::uint32_t DebugCategoryMask() {
    return category_mask.load();
}

bool DebugDisplayFlag() {
    return display_flag.load();
}

bool DebugHexMode() {
    return hex_mode.load();
}

bool SetDebugHexMode(bool on) {
    return hex_mode.exchange(on);
}

void RestoreDebugHexMode(bool saved) {
    hex_mode.store(saved);
}

DebugCategoryScope::DebugCategoryScope(std::uint32_t mask, int mode)
    : mode_(mode), saved_(category_mask.load()) {
    category_mask.store(mode == 1 ? mask : 0);
}

DebugCategoryScope::~DebugCategoryScope() {
    category_mask.store(mode_ == 1 ? saved_ : 0);
}

DebugFlagScope::DebugFlagScope(bool value) : saved_(display_flag.exchange(value)) {}

DebugFlagScope::~DebugFlagScope() {
    display_flag.store(saved_);
}

int DebugIndentLevel() {
    return indent_level.load();
}

bool DebugIndentEnabled() {
    return indent_enabled.load();
}

std::ostream& DebugIndent(std::ostream& out) {
    return indent_enabled.load() ? WriteIndent(out, indent_level.load()) : out;
}

DebugIndentScope::DebugIndentScope() {
    ++indent_level;
}

DebugIndentScope::~DebugIndentScope() {
    --indent_level;
}

DebugIndentGuard::DebugIndentGuard(bool enabled, int mode) : mode_(mode) {
    indent_enabled.store(enabled);
}

DebugIndentGuard::~DebugIndentGuard() {
    indent_enabled.store(mode_ == 1);
}

std::ostream& WriteIndent(std::ostream& out, int depth) {
    for (int level = 0; level < depth; ++level) {
        out << "   ";
    }
    return out;
}

const char* BoolText(bool value) {
    return value ? "true" : "false";
}

std::string PadRight(std::string text, std::size_t width, char fill) {
    if (text.size() < width) {
        text.append(width - text.size(), fill);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const FormattedInteger& number) {
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize width = out.width();
    const char fill = out.fill();
    const std::uint64_t value = number.size() < 8 ? (number.value() & 0xffffffffu) : number.value();
    switch (number.style()) {
    case FormattedInteger::hexadecimal:
        out.setf(std::ios_base::hex, std::ios_base::basefield);
        out.setf(std::ios_base::right, std::ios_base::adjustfield);
        out.width(2 * number.size());
        out.fill('0');
        break;
    case FormattedInteger::decimal_left:
        out.setf(std::ios_base::dec, std::ios_base::basefield);
        out.setf(std::ios_base::left, std::ios_base::adjustfield);
        out.width(0);
        out.fill(' ');
        break;
    default:
        out.setf(std::ios_base::dec, std::ios_base::basefield);
        out.setf(std::ios_base::right, std::ios_base::adjustfield);
        out.width(number.size() < 8 ? 6 : 12);
        out.fill(' ');
        break;
    }
    out.unsetf(std::ios_base::showbase | std::ios_base::uppercase | std::ios_base::showpos);
    out << value;
    out.flags(flags);
    out.width(width);
    out.fill(fill);
    return out;
}

void DumpMemoryBlock(std::ostream& out, const char* label, const void* data, int length,
                     bool with_text) {
    char header[header_capacity];
    if (label) {
        std::snprintf(header, sizeof header, "%s memory block len = %4d(%8.8x)", label, length,
                      static_cast<unsigned>(length));
    } else {
        std::snprintf(header, sizeof header, "memory block len = %4d(%8.8x)", length,
                      static_cast<unsigned>(length));
    }
    if (!data) {
        DebugStream() << "addr = <<0>>\n";
        out << '\n';
        return;
    }
    if (length <= 0) {
        out << '\n';
        return;
    }
    out << header << '\n';

    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    std::string line;
    std::string text(16, ' ');
    std::size_t hex_start = 0;
    char cell[64];
    for (int offset = 0; offset < length; ++offset) {
        const int column = offset % 16;
        if (column == 0) {
            std::snprintf(cell, sizeof cell,
                          "%08" PRIxPTR " %08x % 6d: ", base + static_cast<std::uintptr_t>(offset),
                          static_cast<unsigned>(offset), offset);
            line = cell;
            hex_start = line.size();
        }
        const unsigned char byte = bytes[offset];
        std::snprintf(cell, sizeof cell, "%2.2x", byte);
        line += cell;
        if (with_text) {
            text[static_cast<std::size_t>(column)] =
                (byte >= 0x20 && byte < 0x7f) ? static_cast<char>(byte) : ' ';
        }
        if (column == 3 || column == 7 || column == 11) {
            line += ' ';
        } else if (column == 15) {
            if (with_text) {
                line += ' ';
                line += text;
            }
            text.assign(16, ' ');
            out << line << '\n';
            line.clear();
        }
    }
    if (!line.empty()) {
        line.resize(hex_start + hex_area, ' ');
        line += ' ';
        line += text;
    }
    // A block of whole lines ends with an empty one.
    out << line << '\n';
}

} // namespace ObjFileDebug
