#pragma once

// Checks of how commands build their requests and take their replies, shared by the tests of
// both dialects. They report through GoogleTest's non-fatal assertions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "protocol/messages/command_base.h"
#include "protocol/messages/tests/support/message_bytes.h"

namespace messages_test {

// That build raises the generic error with the text of a message too large for its length field.
void expect_too_large(const std::function<void()>& build);
// That build gives, for `largest` data bytes, an xq request of 65545 bytes whose payload length
// is 65535, and refuses largest + 1, 65535 and 65536 bytes as too large. Returns the request.
Nail::MessageBuffer
check_largest_xq_request(std::size_t largest,
                         const std::function<Nail::MessageBuffer(std::size_t)>& build);

// That accept raises the payload-missing error, with its text for `required` bytes.
void expect_payload_missing(const std::function<void()>& accept, int required);
// That accept raises the payload-too-short error, with its text for `required` bytes of which
// one fewer came.
void expect_payload_short(const std::function<void()>& accept, int required);

// That a Tamsel command refuses replies without a payload or one byte short of `required`, and
// a reply of `required` bytes to another command id, and keeps none of them.
void expect_short_tsl_replies_refused(Nail::CommandBase& command, uint16_t id, int required);

// An xq command given a reply of its code with a payload of a given size.
struct ReplyCase {
    std::function<Nail::CommandBase*()> make;
    uint8_t code;
    std::size_t payload;
    uint32_t error;   // the protocol error raised; 0: the reply is accepted
    const char* text; // what the error's text holds
};

// Feeds a new command of the case the reply of its code with `payload` and checks the error it
// raises and its text, that the reply is kept only when accepted, and that a reply of the next
// code (with other_payload) is refused as another command's. Returns the command.
std::unique_ptr<Nail::CommandBase> check_reply_case(const ReplyCase& c, const Bytes& payload,
                                                    const Bytes& other_payload);

} // namespace messages_test
