#include "protocol/messages/tests/support/command_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/messages/tests/support/error_codes.h"

namespace messages_test {

namespace {

const char* const kTooLarge = "Message size is larger than maximum data size permitted by protocol";

} // namespace

void expect_too_large(const std::function<void()>& build) {
    try {
        build();
        ADD_FAILURE() << "taken";
    } catch (const Generic& e) {
        EXPECT_NE(std::string(e.what()).find(kTooLarge), std::string::npos) << e.what();
    }
}

Nail::MessageBuffer
check_largest_xq_request(std::size_t largest,
                         const std::function<Nail::MessageBuffer(std::size_t)>& build) {
    const Nail::MessageBuffer request = build(largest);
    EXPECT_EQ(request.size(), 65545);
    EXPECT_EQ(hex_of(request.data() + 6, 4), "0000ffff");
    for (std::size_t n : {largest + 1, std::size_t(65535), std::size_t(65536)}) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        expect_too_large([&] { build(n); });
    }
    return request;
}

void expect_payload_missing(const std::function<void()>& accept, int required) {
    try {
        accept();
        ADD_FAILURE() << "accepted";
    } catch (const PayloadMissing& e) {
        EXPECT_EQ(e.detail,
                  "Payload missing, required " + std::to_string(required) + " bytes but got 0");
    }
}

void expect_payload_short(const std::function<void()>& accept, int required) {
    try {
        accept();
        ADD_FAILURE() << "accepted";
    } catch (const PayloadShort& e) {
        EXPECT_EQ(e.detail, "Received payload size too short, required " +
                                std::to_string(required) + " bytes but got " +
                                std::to_string(required - 1));
    }
}

void expect_short_tsl_replies_refused(Nail::CommandBase& command, uint16_t id, int required) {
    const std::size_t size = static_cast<std::size_t>(required);
    EXPECT_THROW(command.AcceptReply(tsl_reply(id, {})), PayloadMissing);
    expect_payload_short([&] { command.AcceptReply(tsl_reply(id, Bytes(size - 1))); }, required);
    // The right length under another id is still not this command's reply.
    EXPECT_THROW(command.AcceptReply(tsl_reply(static_cast<uint16_t>(id + 1), Bytes(size))),
                 Nail::invalid_sequence_number);
    EXPECT_FALSE(command.HasReply());
}

std::unique_ptr<Nail::CommandBase> check_reply_case(const ReplyCase& c, const Bytes& payload,
                                                    const Bytes& other_payload) {
    std::unique_ptr<Nail::CommandBase> command(c.make());
    SCOPED_TRACE(command->Name() + " payload " + std::to_string(c.payload));
    std::string text;
    EXPECT_EQ(raised_number([&] { command->AcceptReply(xq_reply(c.code, payload)); }, &text),
              c.error);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(command->HasReply(), c.error == 0);
    // Another command's reply is never this one's.
    EXPECT_THROW(command->AcceptReply(xq_reply(static_cast<uint8_t>(c.code + 1), other_payload)),
                 Nail::invalid_sequence_number);
    return command;
}

} // namespace messages_test
