#include "foundation/net/network_interface.h"

#include "foundation/net/socket_error.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace zel {
namespace sockets {

namespace {

constexpr const char* listing_failed_message =
    "getifaddrs failed whilst trying to obtain network interfaces";
constexpr const char* localhost_name = "localhost";
constexpr std::size_t name_buffer_size = 1025;

zel::ip_address address_of(const sockaddr* address) {
    return zel::ip_address(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

std::string host_name_of_entry(const sockaddr* address) {
    char name[name_buffer_size];
    if (::getnameinfo(address, sizeof(sockaddr_in), name, sizeof name, nullptr, 0, NI_NAMEREQD) ==
        0) {
        return name;
    }
    return zel::local_host_name();
}

} // namespace

std::ostream& operator<<(std::ostream& out, const network_interface& i) {
    return out << '\'' << i.host_name << "' ip:" << i.address << " mask:" << i.mask
               << " broadcast:" << i.broadcast << " adapter name/type:" << i.adapter_name << '/'
               << i.adapter_type;
}

namespace details {

std::vector<network_interface> interfaces_of(const ::ifaddrs* list) {
    std::vector<network_interface> result;
    for (const ::ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Interfaces without any address (tunnels, for example) come first in the system's
        // list; they are passed over, not taken for its end.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        network_interface record;
        record.host_name = host_name_of_entry(entry->ifa_addr);
        record.address = address_of(entry->ifa_addr);
        if (entry->ifa_netmask != nullptr) {
            record.mask = address_of(entry->ifa_netmask);
        }
        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr) {
            record.broadcast = address_of(entry->ifa_broadaddr);
        }
        if (entry->ifa_name != nullptr) {
            record.adapter_name = entry->ifa_name;
        }
        result.push_back(std::move(record));
    }
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](const network_interface& i) {
                                    return i.address == zel::ip_address::any();
                                }),
                 result.end());
    return result;
}

} // namespace details

std::vector<network_interface> local_interfaces() {
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        throw failure(errno, listing_failed_message);
    }
    const std::unique_ptr<::ifaddrs, void (*)(::ifaddrs*)> owner(list, ::freeifaddrs);
    return details::interfaces_of(list);
}

std::vector<std::string> interface_host_names(const std::vector<network_interface>& interfaces) {
    std::vector<std::string> names;
    for (const auto& i : interfaces) {
        if (i.host_name != localhost_name) {
            names.push_back(i.host_name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool is_local_address(const std::vector<network_interface>& interfaces, zel::ip_address a) {
    return a.is_loopback() ||
           std::any_of(interfaces.begin(), interfaces.end(),
                       [a](const network_interface& i) { return i.address == a; });
}

bool on_local_subnet(const std::vector<network_interface>& interfaces, zel::ip_address a) {
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [a](const network_interface& i) { return i.contains(a); });
}

std::vector<network_interface>
interfaces_on_subnet(const std::vector<network_interface>& interfaces, zel::ip_address a) {
    std::vector<network_interface> result;
    std::copy_if(interfaces.begin(), interfaces.end(), std::back_inserter(result),
                 [a](const network_interface& i) { return i.contains(a); });
    return result;
}

} // namespace sockets
} // namespace zel
