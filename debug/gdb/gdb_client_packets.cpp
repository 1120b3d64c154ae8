#include "debug/gdb/gdb_client.h"

#include "foundation/net/socket_error.h"

#include <cstdio>
#include <vector>

namespace gdb_remote {

std::string BreakpointPayload(bool set, std::uint32_t kind, std::uint64_t address,
                              std::uint32_t length) {
    char text[64];
    std::snprintf(text, sizeof text, "%c%u,%llx,%x", set ? 'Z' : 'z', kind,
                  static_cast<unsigned long long>(address), length);
    return text;
}

} // namespace gdb_remote

namespace {

// The pieces of the text between the separators, empty ones kept.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A reply given up on after the server sent it: the query it answers has ended, unlike one
// whose reply has not come yet.
class AbandonedReply : public CGdbPacketLayer::ClientError {
public:
    using ClientError::ClientError;
};

} // namespace

CGdbPacketLayer::CGdbPacketLayer(std::shared_ptr<CGdbTransport> transport)
    : transport_(std::move(transport)), ring_(kReceiveRing) {
    Drain();
}

CGdbPacketLayer::~CGdbPacketLayer() = default;

std::string CGdbPacketLayer::HexEncode(const void* data, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

std::string CGdbPacketLayer::HexEncode(const std::string& bytes) {
    return HexEncode(bytes.data(), bytes.size());
}

std::string CGdbPacketLayer::HexDecode(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const char high =
            text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
        const char low = text[i + 1] >= 'a' && text[i + 1] <= 'z'
                             ? static_cast<char>(text[i + 1] - 32)
                             : text[i + 1];
        bytes += static_cast<char>(HexValue(high) * 16 + HexValue(low));
    }
    return bytes;
}

std::string CGdbPacketLayer::Checksum(const std::string& text) {
    unsigned sum = 0;
    for (const char c : text)
        sum += static_cast<unsigned char>(c);
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xffu);
    return checksum;
}

std::string CGdbPacketLayer::Frame(const std::string& payload) {
    return "$" + payload + "#" + Checksum(payload);
}

std::string CGdbPacketLayer::DecodeRunLength(const std::string& body) {
    const std::vector<std::string> pieces = Split(body, '*');
    if (pieces.front().empty())
        throw ClientError("badly formatted run length packet: " + body);
    std::string output = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string piece = pieces[i];
        if (piece.empty()) {
            // The repeat character was "*" itself.
            piece = "*";
            if (i + 1 < pieces.size())
                piece += pieces[++i];
        }
        const int count = static_cast<unsigned char>(piece[0]) - 29;
        if (count < 0)
            throw ClientError("run length count below 29 in packet: " + body);
        if (output.size() + static_cast<std::size_t>(count) + piece.size() - 1 > kMaxPacket)
            throw ClientError("run length packet longer than " + std::to_string(kMaxPacket) +
                              " bytes");
        output.append(static_cast<std::size_t>(count), output.back());
        output.append(piece, 1, std::string::npos);
    }
    return output;
}

std::string CGdbPacketLayer::Unescape(const std::string& body) {
    const std::vector<std::string> pieces = Split(body, '}');
    if (pieces.front().empty())
        throw ClientError("badly } escaped packet: " + body);
    std::string output = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // A "}" with nothing after it escapes nothing.
        if (pieces[i].empty())
            throw ClientError("badly } escaped packet: " + body);
        output += static_cast<char>(pieces[i][0] ^ 0x20);
        output.append(pieces[i], 1, std::string::npos);
    }
    return output;
}

void CGdbPacketLayer::Drain() {
    char scratch[1000];
    while (transport_->HasData()) {
        if (transport_->Receive(scratch, sizeof scratch) == 0)
            break;
    }
    ring_.clear();
}

unsigned char CGdbPacketLayer::GetChar() {
    if (ring_.empty()) {
        std::vector<unsigned char> buffer(ring_.capacity());
        const std::size_t got = transport_->Receive(buffer.data(), buffer.size());
        for (std::size_t i = 0; i < got; ++i)
            ring_.push_back(buffer[i]);
        alive_ = got != 0;
        if (!alive_)
            throw ClientError("Server is not responding.");
    }
    const unsigned char c = ring_.front();
    ring_.pop_front();
    return c;
}

bool CGdbPacketLayer::PollByte() {
    // A server silent past a read's deadline counts as gone only until it sends again: the
    // connection check is what reads next, so a dead flag that only a read could clear would
    // keep a stalled moment (a late stop reply) for good.
    if (!transport_->HasData())
        return alive_;
    unsigned char c = 0;
    if (transport_->Receive(&c, 1) == 0)
        return false;
    ring_.push_back(c);
    alive_ = true;
    return true;
}

bool CGdbPacketLayer::HasInput() {
    return !ring_.empty() || transport_->HasData();
}

void CGdbPacketLayer::Interrupt() {
    const char interrupt = 0x03;
    transport_->SendBytes(&interrupt, 1);
}

void CGdbPacketLayer::GrowReceiveRing(std::size_t size) {
    if (size > kMaxReceiveRing)
        size = kMaxReceiveRing;
    if (size > ring_.capacity())
        ring_.set_capacity(size);
}

void CGdbPacketLayer::SendPacket(const std::string& payload) {
    const std::string frame = Frame(payload);
    for (int sent = 0;; ++sent) {
        if (sent > kMaxResends)
            throw ClientError("Server did not acknowledge the packet after " +
                              std::to_string(kMaxResends) + " retransmissions.");
        Drain();
        transport_->SendString(frame);
        if (noAck_)
            return;
        const unsigned char answer = GetChar();
        if (answer == '+')
            return;
        // A packet where the "+" should be: the server took this one (its "+" was lost) and
        // has answered. Sent again, the packet would reach a server that waits for the "+" of
        // its reply, and that sends the reply once more for every byte it gets instead.
        if (answer == '$') {
            ring_.push_front(answer);
            return;
        }
    }
}

std::string CGdbPacketLayer::ReceivePacket() {
    std::size_t stray = 0;
    int refused = 0;
    // Counts what is passed over; the request fails past a bound. In acknowledgement mode the
    // server is asked to send again ("-"); without acknowledgements only the bytes are counted.
    // Given up on, the reply is acknowledged all the same: a server that waits for the "+"
    // would otherwise send it again in answer to every byte of the next packet.
    const auto giveUp = [&](const std::string& why) {
        if (!noAck_) {
            Drain();
            transport_->SendString("+");
        }
        throw AbandonedReply(why);
    };
    const auto passOver = [&](std::size_t bytes, bool packet) {
        stray += bytes;
        if (stray > kMaxStrayBytes)
            giveUp("Server sent more than " + std::to_string(kMaxStrayBytes) +
                   " bytes without a valid packet.");
        if ((packet || !noAck_) && ++refused > kMaxResends)
            giveUp("Server sent no valid packet after " + std::to_string(kMaxResends) +
                   " retransmissions.");
        if (!noAck_) {
            Drain();
            transport_->SendString("-");
        }
    };
    try {
        for (;;) {
            const char c = static_cast<char>(GetChar());
            // A "+" outside a packet is an acknowledgement given twice, no damage: asked to
            // send again, the server would answer twice, and its second answer would meet the
            // next packet.
            if (c == '+' && !noAck_) {
                if (++stray > kMaxStrayBytes)
                    giveUp("Server sent more than " + std::to_string(kMaxStrayBytes) +
                           " bytes without a valid packet.");
                continue;
            }
            if (c != '$') {
                passOver(1, false);
                continue;
            }
            std::string body;
            for (char b; (b = static_cast<char>(GetChar())) != '#';) {
                if (body.size() == kMaxPacket)
                    throw ClientError("Server sent a packet longer than " +
                                      std::to_string(kMaxPacket) + " bytes.");
                body += b;
            }
            std::string checksum;
            checksum += Lower(static_cast<char>(GetChar()));
            checksum += Lower(static_cast<char>(GetChar()));
            if (checksum != Checksum(body)) {
                passOver(body.size() + 4, true);
                continue;
            }
            if (!noAck_)
                transport_->SendString("+");
            if (body.find('*') != std::string::npos)
                body = DecodeRunLength(body);
            if (body.find('}') != std::string::npos)
                body = Unescape(body);
            return body;
        }
    } catch (const zel::sockets::error&) {
        return std::string();
    }
}

std::string CGdbPacketLayer::GetReply() {
    if (pending_.empty())
        throw ClientError("no query pending a reply");
    // A reply that has not come yet (a stop reply) stays pending; a later call reads it.
    std::string reply;
    try {
        reply = ReceivePacket();
    } catch (const AbandonedReply&) {
        pending_.clear();
        throw;
    }
    std::string query;
    query.swap(pending_);
    if (!reply.empty() && reply[0] == 'E')
        throw ClientError("error result for " + query + ": " + reply);
    return reply;
}

std::string CGdbPacketLayer::SendCommand(const std::string& packet, bool noReply) {
    if (!pending_.empty()) {
        const std::string summary =
            pending_.size() > 32 ? pending_.substr(0, 32) + "..." : pending_;
        std::string text;
        try {
            text = GetReply();
        } catch (const ClientError& e) {
            text = e.what();
        }
        throw ClientError(packet +
                          " packet cannot be sent due to unhandled (or unexpected) reply from "
                          "previous packet: " +
                          summary + " (reply was '" + text + "')");
    }
    pending_ = packet;
    try {
        SendPacket(packet);
    } catch (const ClientError&) {
        pending_.clear();
        throw;
    }
    if (noReply)
        return std::string();
    return GetReply();
}

std::string CGdbPacketLayer::ReadObject(const std::string& object, const std::string& annex,
                                        std::uint64_t length, std::uint64_t offset) {
    constexpr std::uint64_t kChunk = 4096;
    std::string text;
    for (;;) {
        const std::uint64_t chunk = length == 0 || length > kChunk ? kChunk : length;
        char request[64];
        std::snprintf(request, sizeof request, ":%llx,%llx",
                      static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(chunk));
        const std::string reply = SendCommand("qXfer:" + object + ":read:" + annex + request);
        if (reply.empty())
            return text;
        const std::size_t got = reply.size() - 1;
        if (text.size() + got > kMaxObject)
            throw ClientError("qXfer object " + object + " longer than " +
                              std::to_string(kMaxObject) + " bytes");
        text.append(reply, 1, std::string::npos);
        // A chunk of nothing that is not the last would ask the same offset again for ever.
        if (reply[0] == 'l' || got == 0)
            return text;
        offset += got;
        if (length != 0) {
            length = got >= length ? 0 : length - got;
            if (length == 0)
                return text;
        }
    }
}
