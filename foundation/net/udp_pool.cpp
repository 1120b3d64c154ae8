#include "foundation/net/udp_pool.h"

#include "foundation/ipc/mutex.h"
#include "foundation/net/socket_error.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace zel {
namespace sockets {
namespace udp {

namespace {

// One lock for every pool in the process; recursive, so that a socket released while its
// thread holds the lock does not deadlock.
pthread_mutex_t pool_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

} // namespace

allocator::allocator() : state_(std::make_shared<state>()) {}

allocator::~allocator() {
    std::vector<int> descriptors;
    try {
        zel::mutex::scoped_lock hold(pool_mutex);
        for (const auto& entry : state_->free) {
            descriptors.push_back(entry.second);
        }
        state_->free.clear();
        state_->in_use.clear();
        state_->open = false;
    } catch (const zel::mutex_error&) {
        // Without the lock nothing can be handed back safely; the sockets still out keep
        // their descriptors and the pool's own stay open.
        return;
    }
    for (int d : descriptors) {
        ::close(d);
    }
}

udp::socket allocator::handed_out(int descriptor) {
    // The sockets share the pool's state, not the pool, so a socket that outlives its pool
    // closes its descriptor instead of reaching into a pool that is gone.
    std::shared_ptr<state> s = state_;
    return udp::socket(details::raw_descriptor(descriptor), [s](details::raw_descriptor d) {
        try {
            release(*s, d.get());
        } catch (const zel::mutex_error&) {
            ::close(d.get());
        }
    });
}

udp::socket allocator::acquire(kind k, zel::ip_address address) {
    zel::mutex::scoped_lock hold(pool_mutex);
    const key wanted(k, k == unbound ? 0u : address.value());

    const auto found = state_->free.lower_bound(wanted);
    if (found != state_->free.end() && found->first == wanted) {
        const int d = found->second;
        state_->free.erase(found);
        state_->in_use[d] = wanted;
        return handed_out(d);
    }

    const details::raw_descriptor raw = details::create_socket(SOCK_DGRAM);
    if (k != unbound) {
        try {
            if (k == broadcast) {
                socket_base options(raw, [](details::raw_descriptor) {});
                options.set_broadcast(true);
            }
            details::bind_socket(raw, ip_address_with_port(address, port_number(0)));
        } catch (...) {
            // Never recorded as out, so it must not reach the pool.
            ::close(raw.get());
            throw;
        }
    }
    state_->in_use[raw.get()] = wanted;
    return handed_out(raw.get());
}

void allocator::release(int descriptor) {
    release(*state_, descriptor);
}

void allocator::release(state& s, int descriptor) {
    zel::mutex::scoped_lock hold(pool_mutex);
    if (!s.open) {
        ::close(descriptor);
        return;
    }
    const auto found = s.in_use.find(descriptor);
    if (found == s.in_use.end()) {
        return;
    }
    // Equal keys keep the order in which their descriptors came back.
    s.free.insert(std::make_pair(found->second, descriptor));
    s.in_use.erase(found);
}

std::size_t allocator::free_count() const {
    zel::mutex::scoped_lock hold(pool_mutex);
    return state_->free.size();
}

std::size_t allocator::in_use_count() const {
    zel::mutex::scoped_lock hold(pool_mutex);
    return state_->in_use.size();
}

} // namespace udp
} // namespace sockets
} // namespace zel
