#pragma once

// Something a wait can watch: anything that has a descriptor.

namespace zel {
namespace sockets {

// The descriptor of a waitable that has none. Descriptor 0 is a descriptor like any other.
constexpr int no_descriptor = -1;

class waitable {
public:
    virtual ~waitable() = default;

    // The descriptor to wait on, or no_descriptor.
    virtual int descriptor() const = 0;
};

} // namespace sockets
} // namespace zel
