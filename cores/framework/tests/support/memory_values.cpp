#include "cores/framework/tests/support/memory_values.h"

namespace test_support {

zel::address_range raw_range(std::uint64_t start, std::uint64_t end, std::uint32_t kind,
                             std::uint8_t flag) {
    zel::address_range r;
    r.start = start;
    r.end = end;
    r.kind = kind;
    r.flag = flag;
    return r;
}

std::vector<std::uint8_t> counting_bytes(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        v[k] = static_cast<std::uint8_t>(first + k);
    }
    return v;
}

} // namespace test_support
