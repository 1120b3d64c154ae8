#include "testing/fake_udp_probe/fake_udp_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace xq_testing {

namespace {

constexpr std::size_t request_size = 14;
constexpr std::uint8_t identify_head[] = {0xC0, 0xC0, 0x00, 0x01};
constexpr std::size_t mac_offset = 4;
constexpr std::size_t address_offset = 10;
constexpr std::uint8_t tcp_transport[] = {0x00, 0x05};
constexpr std::uint8_t udp_transport[] = {0x00, 0x01};
const char dhcp_text[] = "<DHCP>";
constexpr std::size_t receive_capacity = 2048;
constexpr std::uint8_t management_magic[] = {0x58, 0x51};
constexpr std::size_t management_header_size = 12;
constexpr std::size_t management_reply_size = 268;
constexpr std::uint16_t get_connection_port = 1;
constexpr std::uint16_t disconnect = 4;
constexpr std::uint16_t status_granted = 2;
constexpr std::uint16_t status_in_use = 3;
constexpr std::uint16_t status_disconnected = 5;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<MacAddress> ParseMacAddress(const std::string& text) {
    // Six pairs of digits and five colons.
    if (text.size() != 17) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':') {
            return std::nullopt;
        }
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

FakeUdpProbe::FakeUdpProbe(const FakeUdpProbeSettings& settings,
                           const zel::sockets::ip_address_with_port& where)
    : settings_(settings), socket_(zel::sockets::udp::bind(where.address, where.port)),
      port_(socket_.local_address().port) {}

std::optional<std::vector<std::uint8_t>> FakeUdpProbe::ManagementReply(const std::uint8_t* datagram,
                                                                       std::size_t size) const {
    if (size < management_header_size ||
        std::memcmp(datagram, management_magic, sizeof management_magic) != 0) {
        return std::nullopt;
    }
    const std::uint16_t type = static_cast<std::uint16_t>(datagram[2] << 8 | datagram[3]);
    std::vector<std::uint8_t> reply(management_reply_size, 0);
    std::copy(datagram, datagram + management_header_size, reply.begin());
    std::uint16_t status = 0;
    std::uint16_t port = 0;
    if (type == get_connection_port) {
        if (settings_.holder.empty()) {
            status = status_granted;
            port = settings_.grant_port;
        } else {
            status = status_in_use;
            std::copy_n(settings_.holder.begin(),
                        std::min(settings_.holder.size(),
                                 management_reply_size - management_header_size - 1),
                        reply.begin() + management_header_size);
        }
    } else if (type == disconnect) {
        status = status_disconnected;
    } else {
        return std::nullopt;
    }
    reply[2] = static_cast<std::uint8_t>(status >> 8);
    reply[3] = static_cast<std::uint8_t>(status);
    reply[8] = static_cast<std::uint8_t>(port >> 8);
    reply[9] = static_cast<std::uint8_t>(port);
    return reply;
}

std::optional<std::vector<std::uint8_t>> FakeUdpProbe::ReplyTo(const std::uint8_t* datagram,
                                                               std::size_t size) const {
    if (auto management = ManagementReply(datagram, size)) {
        return management;
    }
    if (size < request_size || std::memcmp(datagram, identify_head, sizeof identify_head) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* asked = datagram + mac_offset;
    const bool any = std::all_of(asked, asked + 6, [](std::uint8_t b) { return b == 0; });
    const bool mine = !settings_.mac || std::equal(asked, asked + 6, settings_.mac->begin());
    if (!any && !mine) {
        return std::nullopt;
    }

    std::vector<std::uint8_t> reply(std::max(settings_.reply_size, request_size), 0);
    reply[0] = identify_head[0];
    reply[1] = identify_head[1];
    const std::uint8_t* transport = settings_.tcp ? tcp_transport : udp_transport;
    reply[2] = transport[0];
    reply[3] = transport[1];
    if (settings_.dhcp || !settings_.mac) {
        std::memcpy(reply.data() + mac_offset, dhcp_text, 6);
    } else {
        std::copy(settings_.mac->begin(), settings_.mac->end(), reply.begin() + mac_offset);
    }
    for (int i = 0; i < 4; ++i) {
        reply[address_offset + i] = settings_.reported_address.octet(i);
    }
    reply.resize(settings_.reply_size);
    return reply;
}

std::string FakeUdpProbe::HandleOne() {
    std::vector<std::uint8_t> datagram(receive_capacity);
    zel::sockets::ip_address_with_port sender;
    const std::size_t size = socket_.receive_from(datagram.data(), datagram.size(), 0, sender);
    const auto reply = ReplyTo(datagram.data(), size);
    if (!reply) {
        ++ignored_;
        return "ignored " + zel::sockets::to_string(sender);
    }
    for (unsigned i = 0; i < settings_.copies; ++i) {
        socket_.send_to(reply->data(), reply->size(), 0, sender);
    }
    ++answered_;
    return "answered " + zel::sockets::to_string(sender);
}

} // namespace xq_testing
