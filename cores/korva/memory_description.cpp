#include "cores/korva/memory_description.h"

namespace korva {

namespace {

constexpr std::size_t max_units = 8;

} // namespace

std::size_t memory_description::entries(const std::vector<std::uint32_t>& sizes) {
    std::size_t n = 0;
    while (n < sizes.size() && n < max_units && sizes[n] != 0 && sizes[n] != size_unknown) {
        ++n;
    }
    return n;
}

} // namespace korva
