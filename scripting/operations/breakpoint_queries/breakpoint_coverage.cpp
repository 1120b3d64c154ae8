#include "scripting/operations/breakpoint_queries/breakpoint_coverage.h"

#include "scripting/values/script_error.h"

#include <limits>

namespace Scripting {

namespace {

const char* const range_too_large_text = "Address range too large";

} // namespace

std::uint32_t CoverageByteCount(const TargetAddress& first, const TargetAddress& last,
                                const std::string& argumentName) {
    const std::uint64_t span = last.value - first.value;
    if (last.value < first.value || span > std::numeric_limits<std::uint32_t>::max()) {
        throw InvalidArgError(range_too_large_text, argumentName);
    }
    return static_cast<std::uint32_t>(span);
}

std::vector<std::uint8_t> CoverageBitmap(std::uint32_t count, std::uint32_t unit) {
    // The layer marks count + 1 bytes; the walk reads up to count + unit - 1.
    return std::vector<std::uint8_t>((std::uint64_t{count} + unit + 7) / 8 + 1, 0);
}

std::vector<std::string> CoverageEntries(const std::vector<std::uint8_t>& bitmap,
                                         std::uint32_t count, std::uint32_t unit,
                                         const std::function<std::string(std::uint64_t)>& mark) {
    std::vector<std::string> entries(count / unit + 1);
    const std::uint64_t end = std::uint64_t{count} + unit;
    for (std::uint64_t i = 0; i < end; i += unit) {
        if ((bitmap[i / 8] & (0x80u >> (i % 8))) != 0) {
            entries[i / unit] = mark(i / unit);
        }
    }
    return entries;
}

} // namespace Scripting
