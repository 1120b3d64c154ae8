#pragma once

// One-request reads and writes through any memory accessor.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"

#include <cstdint>

namespace memory {

// A request for the thread, range and memory type over the buffer (no descriptor, spare 0,
// width 4), handed to the accessor; its failures propagate.
inline void read_request(basic_accessor& accessor, std::uint32_t thread,
                         const zel::address_range& range, std::uint8_t* buffer, std::uint8_t type) {
    request r(thread, range, buffer, type);
    accessor.read(r);
}

inline void write_request(basic_accessor& accessor, std::uint32_t thread,
                          const zel::address_range& range, const std::uint8_t* buffer,
                          std::uint8_t type) {
    accessor.write(request(thread, range, buffer, type));
}

} // namespace memory
