/*
 * Formats durations and time-out messages, and reads a time-out from the environment. The three
 * functions keep no state, and no_reply_text() builds on format_seconds().
 */
#include "simulators/sap/sap_text.h"

#include "foundation/text/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace simulator {
namespace sap {

namespace {

constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 51;

// Long enough for any simulator that still works: the bound is for one that has stopped.
constexpr std::uint64_t default_reply_timeout_seconds = 60;
constexpr std::uint64_t most_reply_timeout_seconds = 1000000;

const char* const no_reply_format = "Simulator did not reply after %ss";

} // namespace

std::string format_seconds(double seconds, int decimals) {
    if (std::isfinite(seconds)) {
        return zel::format_text("%0.*f", decimals, seconds);
    }
    std::uint64_t bits;
    // The bits are copied out because printf-style formatting drops a NaN's payload; infinity
    // reads "inf (0x7FF0000000000000_D)".
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string text = std::signbit(seconds) ? "-" : "";
    if (std::isinf(seconds)) {
        text += "inf";
    } else {
        text += (bits & quiet_bit) != 0 ? "qnan" : "snan";
    }
    return text + zel::format_text(" (0x%016llX_D)", static_cast<unsigned long long>(bits));
}

std::optional<std::uint64_t> reply_timeout_us(const char* variable) {
    std::uint64_t seconds = default_reply_timeout_seconds;
    const char* const given = std::getenv(variable);
    // The digits-only test turns away "-1", which strtoull would wrap to a huge value, and "1.5";
    // both leave the 60 s default.
    if (given != nullptr && *given != '\0' &&
        std::strspn(given, "0123456789") == std::strlen(given)) {
        const unsigned long long value = std::strtoull(given, nullptr, 10);
        if (value == 0) {
            return std::nullopt;
        }
        // strtoull saturates on overflow, so an over-long number also lands on the cap. The cap
        // keeps the product at 10^12, well inside 64 bits.
        seconds = std::min<unsigned long long>(value, most_reply_timeout_seconds);
    }
    return seconds * 1000000u;
}

std::string no_reply_text(std::uint64_t waited_us) {
    return zel::format_text(
        no_reply_format,
        format_seconds(static_cast<double>(waited_us) / microseconds_per_second, 2).c_str());
}

} // namespace sap
} // namespace simulator
