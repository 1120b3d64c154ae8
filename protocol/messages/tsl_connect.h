// The first exchange on every Tamsel TCP connection: the client names itself (host identifier,
// process identifier and description) and asks for connection flags; the probe or probe server
// accepts, or refuses because another client holds it (Nail::Error::DeviceInUse, raised by the
// reply error check with the holder's identity).
//
// The request is a fixed 540 bytes with no target. The constructor leaves every field empty;
// the sender fills them through the setters before sending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/messages/tsl_command.h"

namespace tsl {

// The fixed request fields are host_identifier, process_identifier, process_description and
// flags; the fixed reply fields the holder's (or, echoed, this client's) identity.
Nail::RequestPrinter connect_request_text;
Nail::ReplyPrinter connect_reply_text;
struct connect : tsl_tag<1, 524, 520, 520> {
    static constexpr const char* name = "connect";
    static constexpr auto request_text = &connect_request_text;
    static constexpr auto reply_text = &connect_reply_text;
};

// Message offsets of the identity fields, the same in request and reply.
constexpr std::size_t kConnectHostIdentifierOffset = 16;
constexpr std::size_t kConnectProcessIdentifierOffset = 272;
constexpr std::size_t kConnectProcessDescriptionOffset = 280;
constexpr std::size_t kConnectFlagsOffset = 536;
constexpr std::size_t kConnectTextSize = 256;
constexpr std::size_t kConnectRequestSize = 540;

// Bits of the connect flags word.
constexpr uint32_t kConnectForceDisconnect = 1u << 0;
constexpr uint32_t kConnectLiveLogging = 1u << 1;

// Fill the 256-byte text field with zeros, then copy the text up to its first zero byte and at
// most 256 characters; a text of 256 characters or more fills the field without a terminator.
// The request must be a whole connect request (std::out_of_range otherwise).
void SetConnectHostIdentifier(const Nail::MessageBuffer& request, const std::string& text);
void SetConnectProcessDescription(const Nail::MessageBuffer& request, const std::string& text);

// "force_disconnect:1 live_logging:0 unused_bits:" and the other bits as hex8.
std::string connect_flags_text(uint32_t flags);

} // namespace tsl

namespace Nail {

// Reply(): whatever follows the 520 fixed bytes (an echoing probe server sends the flags word).
template <>
class Command<tsl::connect> final : public TslCommand<tsl::connect> {
public:
    Command() = default;

    void SetHostIdentifier(const std::string& text) {
        tsl::SetConnectHostIdentifier(request_, text);
    }
    void SetProcessIdentifier(uint64_t identifier) {
        PutU64(RequestBytes() + tsl::kConnectProcessIdentifierOffset, identifier);
    }
    void SetProcessDescription(const std::string& text) {
        tsl::SetConnectProcessDescription(request_, text);
    }
    // tsl::kConnectForceDisconnect, tsl::kConnectLiveLogging.
    void SetFlags(uint32_t flags) { PutU32(RequestBytes() + tsl::kConnectFlagsOffset, flags); }
};

} // namespace Nail
