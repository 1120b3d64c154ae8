#include "cores/framework/memory/invalid_accessor.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/range_operations.h"

#include <cstring>

namespace memory {

namespace {

const std::uint8_t marker[4] = {0xfe, 0xc0, 0xad, 0xde};

} // namespace

void invalid_accessor::read(request& r) {
    const std::uint64_t words = zel::size(r.range) / 4;
    for (std::uint64_t w = 0; w < words; ++w) {
        std::memcpy(r.buffer + 4 * w, marker, sizeof marker);
    }
}

std::shared_ptr<basic_accessor> invalid_accessor_ptr() {
    static invalid_accessor the_accessor;
    return unowned_accessor<basic_accessor>(&the_accessor);
}

} // namespace memory
