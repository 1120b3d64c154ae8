/*
 * Packs requests into GDB remote packets, unpacks the replies and reads whole objects over one
 * connection. Ask sends a framed payload through Tell and then waits in Receive, which feeds
 * stream bytes into received_ until TakePacket can cut a packet off its front. Bytes behind that
 * packet stay in received_ for the next call, so replies are matched to requests by order alone.
 * ReadObject repeats Ask with a growing offset.
 */
#include "debug/comms/gdb_remote_packets.h"

#include "foundation/net/wait.h"

#include <cstdio>
#include <stdexcept>

namespace gdb_remote {

namespace {

constexpr char kEscape = '}';
constexpr int kMaxResends = 3;
// A chunk asked for: the gdbserver sends at most its packet size less the framing.
constexpr std::size_t kChunk = 0xf00;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Twenty characters hold the 16 digits of a 64-bit value and the terminator.
std::string HexNumber(std::size_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

} // namespace

// The checksum covers the escaped body, not the payload: "a#" becomes "a", "}" and byte 0x03,
// whose sum ends in e1.
std::string Frame(const std::string& payload) {
    std::string body;
    for (const char c : payload) {
        if (c == '$' || c == '#' || c == kEscape || c == '*') {
            body += kEscape;
            body += static_cast<char>(c ^ 0x20);
        } else {
            body += c;
        }
    }
    return "$" + body + "#" + Checksum(body);
}

std::string Checksum(const std::string& body) {
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xffu);
    return checksum;
}

Unframed TakePacket(std::string& received, std::string& payload) {
    const std::size_t start = received.find('$');
    if (start == std::string::npos) {
        received.clear();
        return Unframed::incomplete;
    }
    // With "$" now at index 0, the body starts at 1 and ends before the "#".
    received.erase(0, start);
    const std::size_t end = received.find('#', 1);
    if (end == std::string::npos) {
        // An escaped payload takes at most two bytes per character, plus "$", "#" and two digits.
        // Anything longer without an end cannot become an acceptable packet.
        if (received.size() > 2 * kMaxPacket + 4) {
            received.clear();
            return Unframed::damaged;
        }
        return Unframed::incomplete;
    }
    if (received.size() < end + 3)
        return Unframed::incomplete;
    const std::string body = received.substr(1, end - 1);
    const int high = HexDigit(received[end + 1]);
    const int low = HexDigit(received[end + 2]);
    // The packet is removed before it is judged, so a damaged one does not stand in front of its
    // resend.
    received.erase(0, end + 3);
    if (high < 0 || low < 0 ||
        static_cast<unsigned long>(high * 16 + low) != std::stoul(Checksum(body), nullptr, 16))
        return Unframed::damaged;
    payload.clear();
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Example of a run: "0" followed by "*" and a space (32) adds 32 - 29 = 3 more zeros,
        // giving "0000".
        if (c == kEscape && i + 1 < body.size()) {
            payload += static_cast<char>(body[++i] ^ 0x20);
        } else if (c == '*' && i + 1 < body.size()) {
            // The previous character again, as many times as the count less 29.
            const int count = static_cast<unsigned char>(body[++i]) - 29;
            if (payload.empty() || count < 0)
                return Unframed::damaged;
            payload.append(static_cast<std::size_t>(count), payload.back());
        } else {
            payload += c;
        }
        // Tested after every step, so a run, at most 226 characters, cannot push the payload far
        // beyond the limit.
        if (payload.size() > kMaxPacket)
            return Unframed::damaged;
    }
    return Unframed::packet;
}

Connection::Connection(zel::sockets::tcp::socket stream, std::uint64_t timeout)
    : stream_(std::move(stream)), timeout_(timeout) {}

void Connection::Tell(const std::string& payload) {
    const std::string packet = Frame(payload);
    stream_.send_all(packet.data(), packet.size());
}

std::string Connection::Ask(const std::string& payload) {
    Tell(payload);
    return Receive();
}

std::string Connection::Receive() {
    int damaged = 0;
    for (;;) {
        std::string payload;
        // The buffer is tried before the socket, because an earlier receive may already have
        // brought this packet; waiting first could time out with the answer in hand.
        switch (TakePacket(received_, payload)) {
        case Unframed::packet:
            stream_.send_all("+", 1);
            return payload;
        case Unframed::damaged:
            // Three damaged packets are answered with "-"; the fourth ends the attempt.
            if (++damaged > kMaxResends)
                throw std::runtime_error("the GDB remote server keeps sending damaged packets");
            stream_.send_all("-", 1);
            continue;
        case Unframed::incomplete:
            break;
        }
        if (!zel::sockets::wait_readable(stream_, timeout_))
            throw std::runtime_error("the GDB remote server did not answer in time");
        char buffer[4096];
        const std::size_t got = stream_.receive(buffer, sizeof buffer);
        if (got == 0)
            throw std::runtime_error("the GDB remote server closed the connection");
        received_.append(buffer, got);
    }
}

// The offset is the length of the text so far: after a full first chunk of 0xf00 bytes the request
// ends in "f00,f00". On false, text may hold the chunks that did arrive.
bool ReadObject(Connection& connection, const std::string& object, const std::string& annex,
                std::string& text) {
    text.clear();
    while (text.size() <= kMaxObject) {
        const std::string reply = connection.Ask("qXfer:" + object + ":read:" + annex + ":" +
                                                 HexNumber(text.size()) + "," + HexNumber(kChunk));
        if (reply.empty() || (reply[0] != 'm' && reply[0] != 'l'))
            return false;
        text.append(reply, 1, std::string::npos);
        // The last chunk can itself carry the text over the limit, so the size is tested once
        // more.
        if (reply[0] == 'l')
            return text.size() <= kMaxObject;
        // A chunk of nothing that is not the last would ask the same offset for ever.
        if (reply.size() == 1)
            return false;
    }
    return false;
}

} // namespace gdb_remote
