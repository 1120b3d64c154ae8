#pragma once

// This machine's IPv4 interfaces and the subnet tests built on them.

#include "foundation/net/ip_address.h"

#include <ostream>
#include <string>
#include <vector>

struct ifaddrs;

namespace zel {
namespace sockets {

struct network_interface {
    // The name of the interface's address, or this machine's host name.
    std::string host_name;
    zel::ip_address address;
    // 255.255.255.0 when the system gives none.
    zel::ip_address mask = zel::ip_address::class_c_mask();
    // 255.255.255.255 when the interface has none.
    zel::ip_address broadcast = zel::ip_address::broadcast();
    // The system's name of the interface; empty when it has none.
    std::string adapter_name;
    // Always empty here.
    std::string adapter_type;

    // Whether the address is on this interface's subnet.
    bool contains(zel::ip_address a) const noexcept { return (mask & a) == (mask & address); }

    friend bool operator==(const network_interface& a, const network_interface& b) {
        return a.host_name == b.host_name && a.address == b.address && a.mask == b.mask &&
               a.broadcast == b.broadcast && a.adapter_name == b.adapter_name &&
               a.adapter_type == b.adapter_type;
    }
    friend bool operator!=(const network_interface& a, const network_interface& b) {
        return !(a == b);
    }
};

std::ostream& operator<<(std::ostream& out, const network_interface& i);

// Throws failure "getifaddrs failed whilst trying to obtain network interfaces" with the
// system's error number when the system cannot list its interfaces.
std::vector<network_interface> local_interfaces();
// The same list without host names (each empty), for a caller that may need none of them: it
// asks no name server.
std::vector<network_interface> local_interface_addresses();
// The name of one of this machine's addresses, as local_interfaces gives it.
std::string local_address_host_name(zel::ip_address a);

// The distinct host names in byte order, without "localhost".
std::vector<std::string> interface_host_names(const std::vector<network_interface>& interfaces);

// 127.0.0.1, or the address of one of the interfaces.
bool is_local_address(const std::vector<network_interface>& interfaces, zel::ip_address a);

bool on_local_subnet(const std::vector<network_interface>& interfaces, zel::ip_address a);

std::vector<network_interface>
interfaces_on_subnet(const std::vector<network_interface>& interfaces, zel::ip_address a);

namespace details {

// The records of the IPv4 entries of a list in the system's interface-list form.
std::vector<network_interface> interfaces_of(const ::ifaddrs* list, bool named = true);

} // namespace details

} // namespace sockets
} // namespace zel
