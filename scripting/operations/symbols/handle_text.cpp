#include "scripting/operations/symbols/handle_text.h"

#include <cstdio>

namespace symbol_texts {

namespace {

constexpr const char* kPrefix = "##0x";
constexpr std::size_t kOwnerDigits = 8;
constexpr std::size_t kIndexDigits = 16;

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string HandleDigits(const ProgramTableHandle& handle) {
    char text[kOwnerDigits + kIndexDigits + 1];
    std::snprintf(text, sizeof text, "%08x%016llx", static_cast<std::uint32_t>(handle.owner),
                  static_cast<unsigned long long>(handle.index));
    return text;
}

std::string HandleText(const ProgramTableHandle& handle) {
    return kPrefix + HandleDigits(handle);
}

bool ReadHandle(const std::string& text, ProgramTableHandle& handle) {
    std::size_t at = text.compare(0, 4, kPrefix) == 0 ? 4 : 0;
    if (text.size() - at != kOwnerDigits + kIndexDigits) {
        return false;
    }
    std::uint64_t owner = 0;
    std::uint64_t index = 0;
    for (std::size_t i = 0; i < kOwnerDigits + kIndexDigits; ++i) {
        const int digit = DigitValue(text[at + i]);
        if (digit < 0) {
            return false;
        }
        std::uint64_t& part = i < kOwnerDigits ? owner : index;
        part = part << 4 | static_cast<std::uint64_t>(digit);
    }
    handle.owner = static_cast<std::int32_t>(static_cast<std::uint32_t>(owner));
    handle.index = index;
    return true;
}

} // namespace symbol_texts
