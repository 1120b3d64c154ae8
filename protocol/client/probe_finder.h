#pragma once

// Finding probes on the network. Before a transport can open a connection it needs the IPv4
// address of the probe that an identifier names; the finder tries, in turn, the location the
// user gave (an address or a host name), a UDP identify exchange sent there, a UDP broadcast on
// every local interface and a look-up of the host name the maker gives each numbered probe.
// The same identify exchange, sent as a broadcast for any probe, lists every probe on the local
// networks.
//
// The identify exchange: a 14-byte request to the probe's management port
//   C0 C0 00 01, the MAC address asked for (six zero bytes ask any probe), four zero bytes
// and a reply of which the first 14 bytes count
//   2 bytes unused, 2 bytes transport (00 05: TCP, anything else: UDP), the MAC address of the
//   probe or the six characters "<DHCP>", the probe's IPv4 address (0.0.0.0: the sender's).

#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/udp_pool.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/found_probe.h"
#include "protocol/client/probe_identifier.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

// The UDP port on which probes answer identify requests.
constexpr zel::sockets::port_number IdentifyPort{59};

constexpr std::size_t IdentifyRequestSize = 14;
// Replies are read into a buffer of this size; only their first IdentifyReplyInterpreted bytes
// count, and shorter replies are ignored.
constexpr std::size_t IdentifyReplyCapacity = 1024;
constexpr std::size_t IdentifyReplyInterpreted = 14;
// The text in place of a MAC address from a probe that does not know its own.
extern const char* const DhcpIdentityText;

using IdentifyRequest = std::array<std::uint8_t, IdentifyRequestSize>;

// The request for the identifier's MAC address; the invalid identifier asks any probe. Raises
// the error of VrellSerialNum::MacAddress when the identifier has no MAC address.
IdentifyRequest BuildIdentifyRequest(const VrellSerialNum& identifier);

// The probe that one identify reply names, or nothing when the reply is to be ignored: shorter
// than 14 bytes, or naming neither a known MAC address nor (when a valid identifier was asked
// for) "<DHCP>", which then stands for the identifier asked for. The address is the sender's
// when the reply's address field is zero, and also when it names some other host: a reply is
// not taken on its word about where to reach the probe.
std::optional<FoundProbe> ReadIdentifyReply(const std::uint8_t* reply, std::size_t size,
                                            const VrellSerialNum& asked, zel::ip_address sender);

// What one identify exchange sends and how long it listens.
struct IdentifyExchangeSettings {
    // Microseconds for all attempts together; zel::sockets::no_timeout waits without limit.
    std::uint64_t timeout = 0;
    std::uint32_t retries = 0;
    // The exchange ends once it holds this many results.
    std::size_t result_limit = std::numeric_limits<std::size_t>::max();
    zel::sockets::port_number port = IdentifyPort;
};

// One identify exchange: the request for the identifier from one pool socket per local address
// (broadcast-enabled when the destination is 255.255.255.255) to the destination's identify
// port, repeated `retries` times with timeout / retries to listen after each, until the limit is
// reached. No identifier is reported twice. Errors of the socket layer propagate.
std::vector<FoundProbe> IdentifyExchange(zel::sockets::udp::allocator& pool,
                                         const std::vector<zel::ip_address>& local_addresses,
                                         const VrellSerialNum& identifier,
                                         zel::ip_address destination,
                                         const IdentifyExchangeSettings& settings);

// The ways of finding a probe, apart so that the search order can be driven by other finders.
class ProbeFinder {
public:
    // The probe with that identifier, from a broadcast on every local interface.
    virtual std::optional<FoundProbe> FindByBroadcast(const VrellSerialNum& identifier) = 0;
    // Whichever probe answers at the address.
    virtual std::optional<FoundProbe> Identify(zel::ip_address address) = 0;
    // The probe with that identifier, at the address.
    virtual std::optional<FoundProbe> IdentifyAt(const VrellSerialNum& identifier,
                                                 zel::ip_address address) = 0;
    // The name through the host's resolver; nothing (and a warning) when it does not resolve.
    virtual std::optional<zel::ip_address> LookupName(const std::string& name) = 0;
    virtual ~ProbeFinder();
};

// The finder over the network. It owns none of what it is given: it lives on the stack of the
// transport operation that uses it.
class RealProbeFinder : public ProbeFinder {
public:
    // options, logger and pool must outlive the finder; logger may be null. The identify port is
    // that of every probe; only tests give another.
    RealProbeFinder(std::vector<zel::sockets::network_interface> interfaces,
                    const OptionMap* options, zel::logger* logger,
                    zel::sockets::udp::allocator* pool,
                    zel::sockets::port_number identify_port = IdentifyPort);

    // With "udp-broadcast-timeout" and "udp-broadcast-retries". An identifier without a MAC
    // address cannot be asked for: nothing is sent and nothing found.
    std::optional<FoundProbe> FindByBroadcast(const VrellSerialNum& identifier) override;
    // With "udp-identify-timeout" and "udp-identify-retries", from the pool's socket on 0.0.0.0.
    std::optional<FoundProbe> Identify(zel::ip_address address) override;
    // As Identify; nothing for an identifier without a MAC address.
    std::optional<FoundProbe> IdentifyAt(const VrellSerialNum& identifier,
                                         zel::ip_address address) override;
    // Dotted text first, then the host database. On failure: the warning "Failed looking up name "
    // followed by the name.
    std::optional<zel::ip_address> LookupName(const std::string& name) override;

private:
    std::optional<FoundProbe> FirstAnswer(const std::vector<zel::ip_address>& local_addresses,
                                          const VrellSerialNum& identifier,
                                          zel::ip_address destination, std::uint64_t timeout,
                                          std::uint32_t retries);

    std::vector<zel::sockets::network_interface> interfaces_;
    const OptionMap* options_;
    zel::logger* logger_;
    zel::sockets::udp::allocator* pool_;
    zel::sockets::port_number identify_port_;
};

// The text as a dotted IPv4 address; a text that is not one, and "0.0.0.0", through the finder's
// LookupName instead.
std::optional<zel::ip_address> ResolveLocation(ProbeFinder& finder, const std::string& text);

// The probe with the identifier at the address (first), or, when it does not answer, whichever
// probe does (second). A probe that answers the second question with the identifier asked for
// counts as found.
std::pair<std::optional<FoundProbe>, std::optional<FoundProbe>>
IdentifyAndCheck(ProbeFinder& finder, const VrellSerialNum& identifier, zel::ip_address address);

// The full search for the probe an identifier names, with the location the user gave (text of
// "search-location"; filled in with the serial when that is a host name and no location was
// given). Every failure is the protocol error 0x10003 with a message that says what was tried.
FoundProbe FindProbe(const VrellSerialNum& identifier, std::string& location, ProbeFinder& finder);

// Every probe that answers a broadcast for any probe, from each interface's address.
std::vector<FoundProbe>
DiscoverAllProbes(zel::sockets::udp::allocator& pool,
                  const std::vector<zel::sockets::network_interface>& interfaces,
                  std::uint64_t timeout, std::uint32_t retries,
                  zel::sockets::port_number port = IdentifyPort);

} // namespace Nail
