#include "scripting/operations/symbols/handle_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace symbol_texts {

namespace {

constexpr const char* kPrefix = "##0x";
constexpr std::size_t kOwnerDigits = 8;
constexpr std::size_t kIndexDigits = 16;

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
    const std::size_t at = text.compare(0, 4, kPrefix) == 0 ? 4 : 0;
    if (text.size() - at != kOwnerDigits + kIndexDigits) {
        return false;
    }
    const std::string digits = text.substr(at);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return false;
    }
    const std::uint64_t owner = std::stoull(digits.substr(0, kOwnerDigits), nullptr, 16);
    const std::uint64_t index = std::stoull(digits.substr(kOwnerDigits), nullptr, 16);
    handle.owner = static_cast<std::int32_t>(static_cast<std::uint32_t>(owner));
    handle.index = index;
    return true;
}

} // namespace symbol_texts
