#include "simulators/sap/sap_text.h"

#include "foundation/text/strings.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace simulator {
namespace sap {

namespace {

constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 51;

} // namespace

std::string format_seconds(double seconds, int decimals) {
    if (std::isfinite(seconds)) {
        return zel::format_text("%0.*f", decimals, seconds);
    }
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string text = std::signbit(seconds) ? "-" : "";
    if (std::isinf(seconds)) {
        text += "inf";
    } else {
        text += (bits & quiet_bit) != 0 ? "qnan" : "snan";
    }
    return text + zel::format_text(" (0x%016llX_D)", static_cast<unsigned long long>(bits));
}

} // namespace sap
} // namespace simulator
