#include "foundation/net/network_interface.h"

#include "foundation/net/socket_error.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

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

// The name the resolver gives the address; none when it has none.
std::optional<std::string> looked_up_host_name(const sockaddr* address) {
    char name[name_buffer_size];
    if (::getnameinfo(address, sizeof(sockaddr_in), name, sizeof name, nullptr, 0, NI_NAMEREQD) ==
        0) {
        return std::string(name);
    }
    return std::nullopt;
}

// The resolver is asked about each of this machine's addresses once per process. Every
// connection lists the interfaces, and a program starting with others asks at the same moment as
// they do: a name server that drops some of such a burst of questions costs the resolver's whole
// retry time (seconds) for each question lost. The first asker holds the others until the
// answer is in, so that they add no questions of their own. An address without a name takes the
// host name as it is at the time.
std::string host_name_of_entry(const sockaddr* address) {
    static std::mutex mutex;
    static std::map<std::uint32_t, std::optional<std::string>> names;
    const std::uint32_t key = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
    std::optional<std::string> name;
    {
        std::lock_guard<std::mutex> hold(mutex);
        auto known = names.find(key);
        if (known == names.end()) {
            known = names.emplace(key, looked_up_host_name(address)).first;
        }
        name = known->second;
    }
    return name ? *name : zel::local_host_name();
}

} // namespace

std::ostream& operator<<(std::ostream& out, const network_interface& i) {
    return out << '\'' << i.host_name << "' ip:" << i.address << " mask:" << i.mask
               << " broadcast:" << i.broadcast << " adapter name/type:" << i.adapter_name << '/'
               << i.adapter_type;
}

namespace details {

std::vector<network_interface> interfaces_of(const ::ifaddrs* list, bool named) {
    std::vector<network_interface> result;
    for (const ::ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Interfaces without any address (tunnels, for example) come first in the system's
        // list; they are passed over, not taken for its end.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        network_interface record;
        if (named) {
            record.host_name = host_name_of_entry(entry->ifa_addr);
        }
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

namespace {

std::vector<network_interface> listed_interfaces(bool named) {
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        throw failure(errno, listing_failed_message);
    }
    const std::unique_ptr<::ifaddrs, void (*)(::ifaddrs*)> owner(list, ::freeifaddrs);
    return details::interfaces_of(list, named);
}

} // namespace

std::vector<network_interface> local_interfaces() {
    return listed_interfaces(true);
}

std::vector<network_interface> local_interface_addresses() {
    return listed_interfaces(false);
}

std::string local_address_host_name(zel::ip_address a) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = a.value();
    return host_name_of_entry(reinterpret_cast<const sockaddr*>(&address));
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
