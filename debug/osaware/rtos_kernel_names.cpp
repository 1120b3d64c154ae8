/*
 * Turns kernel kinds into display names and decodes the Ulvix version from a symbol's name with
 * one regular expression, compiled on first use. A name that does not match as a whole, or a
 * number too large, yields no version rather than a partial one.
 */
#include "debug/osaware/rtos_kernel_names.h"

#include <boost/regex.hpp>

#include <limits>
#include <stdexcept>

namespace rtos_names {
namespace {

struct KindNameEntry {
    std::uint32_t kind;
    const char* name;
};
constexpr KindNameEntry kKindNames[] = {
    {5, "ThreadX"}, {9, "Zephyr"}, {6, "FreeRTOS"}, {3, "ULVIX"},
    {4, "ULVIX"},   {7, "MyNewt"}, {2, "Nucleus"},  {8, "RIOT"},
};

const boost::regex& UlvixVersionPattern() {
    static const boost::regex pattern(std::string(kUlvixVersionPrefix) +
                                          R"(_(\d+)_(\d+)(?:(p|x|a|b|rc)(\d+))?)",
                                      boost::regex::perl);
    return pattern;
}

// The digits come from a \d+ group, so stoull cannot fail for want of a number. 4294967296 is
// caught by the range check, a value beyond 64 bits by the exception.
bool ToNumber(const std::string& digits, std::uint32_t& number) {
    try {
        const unsigned long long value = std::stoull(digits);
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        number = static_cast<std::uint32_t>(value);
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

} // namespace

std::string KindName(std::uint32_t kind) {
    for (const KindNameEntry& entry : kKindNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return std::string();
}

std::optional<UlvixVersion> ParseUlvixVersion(const std::string& symbol) {
    boost::smatch found;
    if (!boost::regex_match(symbol, found, UlvixVersionPattern())) {
        return std::nullopt;
    }
    UlvixVersion version;
    if (!ToNumber(found[1].str(), version.major) || !ToNumber(found[2].str(), version.minor)) {
        return std::nullopt;
    }
    // The release kind and its number match together or not at all: "_5_8p2" gives 5, 8, "p" and
    // 2, while "_5_8p" is no version.
    if (found[3].matched) {
        version.releaseKind = found[3].str();
        if (!ToNumber(found[4].str(), version.releaseNumber)) {
            return std::nullopt;
        }
    }
    return version;
}

} // namespace rtos_names
