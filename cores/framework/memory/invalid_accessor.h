#pragma once

// The accessor behind holes in a memory map: reads give a recognisable marker, writes vanish.

#include "foundation/numbers/basic_accessor.h"

#include <memory>

namespace memory {

class invalid_accessor : public basic_accessor {
public:
    // Fills the whole 32-bit words of the buffer with 0xdeadc0fe in little-endian order (bytes
    // fe c0 ad de); the last one to three bytes of a size that is not a multiple of 4 are left.
    void read(request& r) override;
    void write(const request&) override {}
};

// The one invalid accessor of the program, behind a pointer that never deletes it.
std::shared_ptr<basic_accessor> invalid_accessor_ptr();

} // namespace memory
