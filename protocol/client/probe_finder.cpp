#include "protocol/client/probe_finder.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/udp.h"
#include "foundation/net/wait.h"
#include "foundation/text/strings.h"
#include "protocol/errors/error.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <tuple>

namespace Nail {

const char* const DhcpIdentityText = "<DHCP>";

namespace {

using zel::ip_address;
using zel::sockets::ip_address_with_port;
using zel::sockets::port_number;
namespace udp = zel::sockets::udp;

constexpr std::uint8_t request_magic[] = {0xC0, 0xC0};
constexpr std::uint8_t request_type[] = {0x00, 0x01};
// Transport word of a probe that is reached over TCP.
constexpr std::uint8_t tcp_transport[] = {0x00, 0x05};

constexpr std::size_t transport_offset = 2;
constexpr std::size_t mac_offset = 4;
constexpr std::size_t address_offset = 10;
// Microseconds (about 35 years); longer attempts are taken as unlimited.
constexpr std::uint64_t longest_attempt = std::uint64_t{1} << 50;

// Every failure of the search is "Failed to find requested device".
constexpr std::uint32_t find_failed_error = 0x10003;
const char* const location_required_format =
    "When using identifier %s a search-location must be specified";
const char* const not_resolved_format = "Could not resolve %s";
const char* const other_probe_format =
    "The probe at %s is %s but %s was requested, all other search mechanisms failed";
const char* const all_failed_format = "All search mechanisms failed for %s%s";
const char* const any_of_kind_prefix = "a ";
const char* const at_location_prefix = " at ";
const char* const lookup_failed_text = "Failed looking up name ";
// The identifier of a probe server whose identify exchange went unanswered.
const char* const unanswered_server_identifier = "Quillbox 0";

[[noreturn]] void RaiseNotFound(const std::string& message) {
    Error::Raise(find_failed_error, message);
}

// The distinct addresses, in their first order.
std::vector<ip_address> Distinct(const std::vector<ip_address>& addresses) {
    std::vector<ip_address> distinct;
    for (const ip_address a : addresses) {
        if (std::find(distinct.begin(), distinct.end(), a) == distinct.end()) {
            distinct.push_back(a);
        }
    }
    return distinct;
}

std::vector<ip_address>
InterfaceAddresses(const std::vector<zel::sockets::network_interface>& interfaces) {
    std::vector<ip_address> addresses;
    for (const auto& i : interfaces) {
        addresses.push_back(i.address);
    }
    return addresses;
}

// A pooled socket may still hold answers to an earlier exchange; they must not be taken for
// answers to this one.
void DropQueuedDatagrams(udp::socket& socket) {
    std::uint8_t scratch[IdentifyReplyCapacity];
    for (;;) {
        try {
            socket.receive_from(scratch, sizeof scratch, MSG_DONTWAIT);
        } catch (const zel::sockets::error&) {
            return;
        }
    }
}

// Whether the identifier can be asked for by its MAC address.
bool HasMacAddress(const VrellSerialNum& identifier) {
    try {
        identifier.MacAddress();
        return true;
    } catch (const Error::any&) {
        return false;
    }
}

std::optional<FoundProbe> First(const std::vector<FoundProbe>& found) {
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

bool AnswersOverTcpWhenSilent(const VrellSerialNum& identifier) {
    return identifier.type == VrellSerialNum::XqSim || identifier.type == VrellSerialNum::Quillbox;
}

} // namespace

IdentifyRequest BuildIdentifyRequest(const VrellSerialNum& identifier) {
    const VrellSerialNum::MacBytes mac = identifier.MacAddress();
    IdentifyRequest request{};
    std::memcpy(request.data(), request_magic, sizeof request_magic);
    std::memcpy(request.data() + sizeof request_magic, request_type, sizeof request_type);
    std::copy(mac.begin(), mac.end(), request.begin() + mac_offset);
    return request;
}

std::optional<FoundProbe> ReadIdentifyReply(const std::uint8_t* reply, std::size_t size,
                                            const VrellSerialNum& asked, ip_address sender) {
    if (reply == nullptr || size < IdentifyReplyInterpreted) {
        return std::nullopt;
    }
    VrellSerialNum::MacBytes mac;
    std::copy(reply + mac_offset, reply + mac_offset + mac.size(), mac.begin());
    VrellSerialNum identifier = VrellSerialNum::FromMacAddress(mac);
    if (identifier.type == VrellSerialNum::Invalid) {
        const bool dhcp = std::memcmp(mac.data(), DhcpIdentityText, mac.size()) == 0;
        if (!dhcp || asked.type == VrellSerialNum::Invalid) {
            return std::nullopt;
        }
        identifier = asked;
    }
    FoundProbe found;
    found.identifier = identifier;
    const std::uint8_t* transport = reply + transport_offset;
    found.transport_kind = std::memcmp(transport, tcp_transport, sizeof tcp_transport) == 0
                               ? FoundProbe::TcpTransport
                               : FoundProbe::UdpTransport;
    const std::uint8_t* a = reply + address_offset;
    const ip_address reported(a[0], a[1], a[2], a[3]);
    // Zero stands for the sender's address. Any other address than the sender's is not believed:
    // a datagram could otherwise send the client to a host that never answered. Either way the
    // probe is reached where its answer came from.
    found.address = reported == sender ? reported : sender;
    return found;
}

std::vector<FoundProbe> IdentifyExchange(udp::allocator& pool,
                                         const std::vector<ip_address>& local_addresses,
                                         const VrellSerialNum& identifier, ip_address destination,
                                         const IdentifyExchangeSettings& settings) {
    const IdentifyRequest request = BuildIdentifyRequest(identifier);
    const bool broadcast = destination == ip_address::broadcast();
    std::vector<udp::socket> sockets;
    for (const ip_address local : Distinct(local_addresses)) {
        sockets.push_back(
            pool.acquire(broadcast ? udp::allocator::broadcast : udp::allocator::bound, local));
        DropQueuedDatagrams(sockets.back());
    }

    std::vector<FoundProbe> results;
    if (sockets.empty()) {
        return results;
    }
    zel::sockets::wait_set readable;
    for (const auto& s : sockets) {
        readable.add(s);
    }
    const ip_address_with_port endpoint(destination, settings.port);
    std::set<VrellSerialNum> seen;
    std::uint8_t reply[IdentifyReplyCapacity];

    using clock = std::chrono::steady_clock;
    // A time beyond any clock's range waits without limit, like the explicit no_timeout.
    const bool unlimited =
        settings.timeout == zel::sockets::no_timeout ||
        (settings.retries > 0 && settings.timeout / settings.retries > longest_attempt);
    for (std::uint32_t attempt = 0;
         attempt < settings.retries && results.size() < settings.result_limit; ++attempt) {
        for (auto& s : sockets) {
            s.send_to(request.data(), request.size(), 0, endpoint);
        }
        const clock::time_point deadline =
            unlimited
                ? clock::time_point::max()
                : clock::now() + std::chrono::microseconds(settings.timeout / settings.retries);
        while (results.size() < settings.result_limit) {
            std::uint64_t wait_time = zel::sockets::no_timeout;
            if (!unlimited) {
                const clock::time_point now = clock::now();
                if (now >= deadline) {
                    break;
                }
                wait_time = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count());
            }
            const zel::sockets::wait_result ready = zel::sockets::wait(readable, wait_time);
            if (ready.timed_out()) {
                break;
            }
            const auto from =
                std::find_if(sockets.begin(), sockets.end(), [&](const udp::socket& s) {
                    return s.descriptor() == ready.descriptor;
                });
            if (from == sockets.end()) {
                break;
            }
            ip_address_with_port sender;
            std::size_t size = 0;
            try {
                size = from->receive_from(reply, sizeof reply, MSG_DONTWAIT, sender);
            } catch (const zel::sockets::eagain&) {
                continue;
            }
            const auto found = ReadIdentifyReply(reply, size, identifier, sender.address);
            if (found && seen.insert(found->identifier).second) {
                results.push_back(*found);
            }
        }
    }
    return results;
}

ProbeFinder::~ProbeFinder() = default;

RealProbeFinder::RealProbeFinder(std::vector<zel::sockets::network_interface> interfaces,
                                 const OptionMap* options, zel::logger* logger,
                                 udp::allocator* pool, port_number identify_port)
    : interfaces_(std::move(interfaces)), options_(options), logger_(logger), pool_(pool),
      identify_port_(identify_port) {}

std::optional<FoundProbe>
RealProbeFinder::FirstAnswer(const std::vector<ip_address>& local_addresses,
                             const VrellSerialNum& identifier, ip_address destination,
                             std::uint64_t timeout, std::uint32_t retries) {
    IdentifyExchangeSettings settings;
    settings.timeout = timeout;
    settings.retries = retries;
    settings.result_limit = 1;
    settings.port = identify_port_;
    return First(IdentifyExchange(*pool_, local_addresses, identifier, destination, settings));
}

std::optional<FoundProbe> RealProbeFinder::FindByBroadcast(const VrellSerialNum& identifier) {
    if (!HasMacAddress(identifier)) {
        return std::nullopt;
    }
    const OptionMap none;
    const OptionMap& options = options_ != nullptr ? *options_ : none;
    return FirstAnswer(InterfaceAddresses(interfaces_), identifier, ip_address::broadcast(),
                       GetUdpBroadcastTimeout(options), GetUdpBroadcastRetries(options));
}

std::optional<FoundProbe> RealProbeFinder::Identify(ip_address address) {
    return IdentifyAt(VrellSerialNum(std::string()), address);
}

std::optional<FoundProbe> RealProbeFinder::IdentifyAt(const VrellSerialNum& identifier,
                                                      ip_address address) {
    if (!HasMacAddress(identifier)) {
        return std::nullopt;
    }
    const OptionMap none;
    const OptionMap& options = options_ != nullptr ? *options_ : none;
    return FirstAnswer({ip_address::any()}, identifier, address, GetUdpIdentifyTimeout(options),
                       GetUdpIdentifyRetries(options));
}

std::optional<ip_address> RealProbeFinder::LookupName(const std::string& name) {
    try {
        return zel::sockets::resolve_host(name);
    } catch (const zel::sockets::error&) {
        if (logger_ != nullptr) {
            // The name may come from anywhere; escaped, it stays on its log line.
            logger_->log(zel::log_level::warning, std::string(),
                         lookup_failed_text + zel::escape(name));
        }
        return std::nullopt;
    }
}

std::optional<ip_address> ResolveLocation(ProbeFinder& finder, const std::string& text) {
    const ip_address address = zel::sockets::parse_ip_address_or(text, ip_address::any());
    if (address != ip_address::any()) {
        return address;
    }
    return finder.LookupName(text);
}

std::pair<std::optional<FoundProbe>, std::optional<FoundProbe>>
IdentifyAndCheck(ProbeFinder& finder, const VrellSerialNum& identifier, ip_address address) {
    std::optional<FoundProbe> found = finder.IdentifyAt(identifier, address);
    std::optional<FoundProbe> other;
    if (!found) {
        other = finder.Identify(address);
        if (other && other->identifier == identifier) {
            found = other;
            other.reset();
        }
    }
    return {found, other};
}

FoundProbe FindProbe(const VrellSerialNum& identifier, std::string& location, ProbeFinder& finder) {
    const std::int32_t n = identifier.SerialNumber();
    if (n == 0 && location.empty()) {
        RaiseNotFound(zel::format_text(location_required_format, identifier.ToString().c_str()));
    }
    if (n == -1 && location.empty()) {
        location = identifier.serial;
    }
    std::optional<ip_address> address;
    if (!location.empty()) {
        address = ResolveLocation(finder, location);
    }

    std::optional<FoundProbe> found;
    std::optional<FoundProbe> other;
    if (n != 0 && n != -1) {
        if (address) {
            std::tie(found, other) = IdentifyAndCheck(finder, identifier, *address);
            if (other) {
                address.reset();
            }
        }
        if (!found) {
            found = finder.FindByBroadcast(identifier);
        }
        if (!found) {
            const std::optional<ip_address> own = ResolveLocation(finder, identifier.HostName());
            if (own) {
                std::tie(found, other) = IdentifyAndCheck(finder, identifier, *own);
                if (!found && !other && !address && AnswersOverTcpWhenSilent(identifier)) {
                    found = FoundProbe{identifier, *own, FoundProbe::TcpTransport};
                }
            }
        }
        if (!found && !other && address && AnswersOverTcpWhenSilent(identifier)) {
            found = FoundProbe{identifier, *address, FoundProbe::TcpTransport};
        }
    } else {
        if (!address) {
            RaiseNotFound(zel::format_text(not_resolved_format, location.c_str()));
        }
        found = finder.Identify(*address);
        if (!found) {
            found = FoundProbe{VrellSerialNum(unanswered_server_identifier), *address,
                               FoundProbe::TcpTransport};
        }
    }

    if (!found) {
        if (other) {
            RaiseNotFound(zel::format_text(other_probe_format, location.c_str(),
                                           other->identifier.ToString().c_str(),
                                           identifier.ToString().c_str()));
        }
        const std::string what =
            n == 0 ? any_of_kind_prefix + VrellSerialNum::TypeName(identifier.type)
                   : identifier.ToString();
        const std::string where = location.empty() ? std::string() : at_location_prefix + location;
        RaiseNotFound(zel::format_text(all_failed_format, what.c_str(), where.c_str()));
    }
    return *found;
}

std::vector<FoundProbe>
DiscoverAllProbes(udp::allocator& pool,
                  const std::vector<zel::sockets::network_interface>& interfaces,
                  std::uint64_t timeout, std::uint32_t retries, port_number port) {
    IdentifyExchangeSettings settings;
    settings.timeout = timeout;
    settings.retries = retries;
    settings.port = port;
    return IdentifyExchange(pool, InterfaceAddresses(interfaces), VrellSerialNum(std::string()),
                            ip_address::broadcast(), settings);
}

} // namespace Nail
