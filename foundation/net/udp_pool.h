#pragma once

// A pool of open UDP sockets, so that code that needs a socket for the same local address many
// times over does not create and bind a new descriptor each time. When the last copy of a
// socket handed out is gone, its descriptor goes back to the pool with whatever it has queued,
// ready for the next request of the same kind and address. One process-wide mutex guards all
// pools.

#include "foundation/net/ip_address.h"
#include "foundation/net/udp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace zel {
namespace sockets {
namespace udp {

class allocator {
public:
    using kind = int;
    // Bound to the address and a port of the system's choice.
    static constexpr kind bound = 0;
    // Not bound; the address is not used.
    static constexpr kind unbound = 1;
    // Bound like bound, and allowed to send broadcasts.
    static constexpr kind broadcast = 2;

    allocator();
    // Closes the descriptors in the pool. Sockets still out close theirs when their last copy
    // goes.
    ~allocator();
    allocator(const allocator&) = delete;
    allocator& operator=(const allocator&) = delete;

    // A socket of the kind for the address: from the pool (the one put back longest ago) or
    // new. A failing bind throws the mapped error.
    udp::socket acquire(kind k, zel::ip_address address);
    udp::socket acquire(zel::ip_address address) { return acquire(bound, address); }
    udp::socket acquire() { return acquire(unbound, zel::ip_address::any()); }
    udp::socket acquire_broadcast(zel::ip_address address) { return acquire(broadcast, address); }

    // Takes a descriptor back into the pool; runs when the last copy of a socket goes.
    void release(int descriptor);

    // Descriptors in the pool and out in sockets.
    std::size_t free_count() const;
    std::size_t in_use_count() const;

private:
    // Ordered by kind, then by the address word (the order of ip_address).
    using key = std::pair<kind, std::uint32_t>;
    struct state {
        bool open = true;
        std::multimap<key, int> free;
        std::map<int, key> in_use;
    };

    udp::socket handed_out(int descriptor);
    static void release(state& s, int descriptor);

    std::shared_ptr<state> state_;
};

} // namespace udp
} // namespace sockets
} // namespace zel
