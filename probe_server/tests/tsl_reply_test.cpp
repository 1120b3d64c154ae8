#include "probe_server/tsl_reply.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes header(std::initializer_list<std::uint8_t> first) {
    bytes b(first);
    b.resize(16, 0);
    return b;
}

TEST(TslReplyTest, PayloadLengthIsTheTotalLessTheHeaderModulo65536) {
    const std::pair<bytes, unsigned> cases[] = {
        {header({0x00, 0x10}), 0},     {header({0x02, 0x1c}), 524},   {header({0xff, 0xff}), 65519},
        {header({0x00, 0x00}), 65520}, {header({0x00, 0x0f}), 65535},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(tsl_reply::payload_length(message.data()), expected);
    }
}

TEST(TslReplyTest, ReplyHeaderEchoesTheCommandAndClearsTheRest) {
    const bytes command = {0x00, 0x30, 0x00, 0x24, 0xa1, 0xa2, 0xa3, 0xa4,
                           0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    bytes reply(32, 0xee);
    tsl_reply::prepare_reply_header(reply.data(), 0x24);
    tsl_reply::echo_command(command.data(), reply.data());
    const bytes expected_header = {0x00, 0x10, 0x00, 0x24, 0xa1, 0xa2, 0xa3, 0xa4,
                                   0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(bytes(reply.begin(), reply.begin() + 16), expected_header);
    EXPECT_EQ(reply[16], 0xee) << "the payload is left alone";

    tsl_reply::set_length(reply.data(), 0x1234);
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[1], 0x34);
}

TEST(TslReplyTest, FixedRepliesAreZeroFilledToTheirLengths) {
    struct fixed_case {
        void (*prepare)(std::uint8_t*);
        std::uint8_t command;
        std::size_t length;
    };
    const fixed_case cases[] = {{tsl_reply::prepare_connect_reply, 1, 536},
                                {tsl_reply::prepare_read_probe_info_reply, 6, 201}};
    for (const auto& c : cases) {
        bytes reply(600, 0xee);
        c.prepare(reply.data());
        bytes expected(c.length, 0);
        expected[0] = static_cast<std::uint8_t>(c.length >> 8);
        expected[1] = static_cast<std::uint8_t>(c.length);
        expected[3] = c.command;
        EXPECT_EQ(bytes(reply.begin(), reply.begin() + static_cast<long>(c.length)), expected);
        EXPECT_EQ(reply[c.length], 0xee) << "nothing beyond the reply is touched";
    }
}

} // namespace
