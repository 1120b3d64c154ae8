#pragma once

// The object that owns a socket descriptor: shared, counted ownership of the descriptor, the
// socket options, the blocking-mode switch and stream sending and receiving.

#include "foundation/base/bool_testable.h"
#include "foundation/base/shared_resource.h"
#include "foundation/base/small_buffer.h"
#include "foundation/base/strict_type.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/waitable.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zel {
namespace sockets {

namespace details {

struct raw_tag {};
// A descriptor as the system hands it out.
using raw_descriptor = zel::strict_type<int, raw_tag>;

// -1 means no descriptor; 0 and above are descriptors.
struct raw_traits {
    static constexpr raw_descriptor none() noexcept { return raw_descriptor(-1); }
    static constexpr bool valid(raw_descriptor d) noexcept { return d.get() >= 0; }
};

using descriptor_handle = zel::shared_resource<raw_descriptor, raw_traits>;

// The default release action: closes the descriptor.
void socket_releaser(raw_descriptor d) noexcept;

// A new IPv4 socket of the type (SOCK_STREAM, SOCK_DGRAM), close-on-exec from the start.
// Throws the mapped error when the system refuses.
raw_descriptor create_socket(int type);

// The system's form of an address and port (port in network order) and back.
sockaddr_in to_system_address(const ip_address_with_port& address) noexcept;
ip_address_with_port from_system_address(const sockaddr_in& address) noexcept;

// Binds the socket; throws the mapped error.
void bind_socket(raw_descriptor d, const ip_address_with_port& address);

} // namespace details

struct linger_setting {
    bool on = false;
    std::uint16_t seconds = 0;
};

class socket_base : public zel::bool_testable<socket_base>, public waitable {
public:
    using release_action = std::function<void(details::raw_descriptor)>;

    // Without a descriptor.
    socket_base() noexcept = default;
    // Owns the descriptor and closes it when the last copy goes.
    explicit socket_base(details::raw_descriptor d);
    // Owns the descriptor and hands it to the release action when the last copy goes.
    socket_base(details::raw_descriptor d, release_action release);

    // The descriptor, or no_descriptor.
    int descriptor() const override;
    bool boolean_test() const noexcept { return static_cast<bool>(handle_); }

    void set_socket_option(int level, int option, const void* value, socklen_t length);
    void get_socket_option(int level, int option, void* value, socklen_t* length) const;
    int io_control(unsigned long request, void* argument);

    void set_broadcast(bool on);
    bool broadcast() const;
    void set_debug(bool on);
    bool debug() const;
    void set_dont_route(bool on);
    bool dont_route() const;
    void set_keep_alive(bool on);
    bool keep_alive() const;
    void set_oob_inline(bool on);
    bool oob_inline() const;
    void set_reuse_address(bool on);
    bool reuse_address() const;
    void set_receive_buffer_size(int bytes);
    int receive_buffer_size() const;
    void set_send_buffer_size(int bytes);
    int send_buffer_size() const;
    void set_no_delay(bool on);
    bool no_delay() const;
    void set_linger(linger_setting setting);
    linger_setting linger() const;

    // Switches the descriptor's mode; when the system refuses both ways of doing that, sends
    // and receives emulate it with MSG_DONTWAIT from then on.
    void set_non_blocking(bool on);
    bool emulated_non_blocking() const noexcept { return emulated_non_blocking_; }

    // Bytes queued for reading (for a datagram socket: the size of the next datagram).
    std::size_t bytes_available();
    // The address and port the socket is bound to.
    ip_address_with_port local_address() const;

    // Sends everything, retrying interrupted and partial sends. Returns length.
    std::size_t send_all(const void* data, std::size_t length, int flags = 0);

    // Receives at least one byte. When the peer has closed, this object gives up its share of
    // the descriptor and graceful_close is thrown. A capacity of 0 receives nothing.
    std::size_t receive(void* buffer, std::size_t capacity, int flags = 0);

    // Receives exactly count bytes; the exceptions of receive propagate.
    zel::small_buffer receive_exactly(std::size_t count, int flags = 0);
    // The same, into the caller's buffer: it is filled up to count bytes, and when a receive
    // fails on the way, what has arrived stays in it, so a caller can go on after waiting.
    void receive_exactly(zel::small_buffer& buffer, std::size_t count, int flags = 0);

    // Drops whatever is queued for reading; stops quietly at the first error.
    void discard_pending_input();

protected:
    details::raw_descriptor raw() const noexcept { return handle_.get(); }
    int dontwait_flags(int flags) const noexcept;

private:
    bool bool_option(int level, int option) const;
    void set_bool_option(int level, int option, bool on);

    details::descriptor_handle handle_;
    bool emulated_non_blocking_ = false;
};

} // namespace sockets
} // namespace zel
