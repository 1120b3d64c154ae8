#include "probe_server/host_protocol.h"

#include "probe_server/tests/support/loopback_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace loopback_test;

class HostProtocolTest : public testing::Test {
protected:
    void SetUp() override {
        protocol = make_host_protocol(log, listener, "all",
                                      std::vector<zel::sockets::network_interface>());
        host = connect_host();
    }

    std::unique_ptr<raw_host> connect_host() {
        auto h = std::make_unique<raw_host>(listener.local_port());
        EXPECT_FALSE(protocol->wait_for_command(0));
        h->send(connect_request("me@127.0.0.1", 1, "", 0));
        EXPECT_FALSE(protocol->wait_for_command(0));
        const bytes reply = h->receive(536);
        EXPECT_EQ(reply.size(), 536u);
        return h;
    }

    // Serves until a command is there (a large frame arrives in several receives).
    bool next_command() {
        for (int pass = 0; pass < 1000; ++pass) {
            if (protocol->wait_for_command(0)) {
                return true;
            }
            if (!protocol->is_connected()) {
                return false;
            }
        }
        return false;
    }

    // The handler's part: a reply whose payload is the given bytes.
    void answer(const bytes& payload) {
        std::uint8_t* reply = protocol->reply_data();
        std::copy(payload.begin(), payload.end(), reply + 16);
        reply[0] = static_cast<std::uint8_t>((16 + payload.size()) >> 8);
        reply[1] = static_cast<std::uint8_t>(16 + payload.size());
        protocol->send_reply();
    }

    zel::sockets::tcp::listener listener{zel::sockets::ip_address_with_port(
        zel::ip_address::loopback(), zel::sockets::port_number(0))};
    recording_logger log;
    std::shared_ptr<host_protocol> protocol;
    std::unique_ptr<raw_host> host;
};

TEST_F(HostProtocolTest, HandsOutFramesAndPreparesTheReplyHeader) {
    EXPECT_EQ(protocol->buffer_size(), 65536u);
    host->send(frame(19, 0x1234, 0xdeadbeef, {'a', 'b', 'c'}));
    ASSERT_TRUE(next_command());
    EXPECT_EQ(hex(bytes(protocol->command_data(), protocol->command_data() + 19)),
              hex(frame(19, 0x1234, 0xdeadbeef, {'a', 'b', 'c'})));
    EXPECT_EQ(hex(bytes(protocol->reply_data(), protocol->reply_data() + 16)),
              python("import struct\nprint(struct.pack('>HHI8x',16,0x1234,0xdeadbeef).hex())"));
    answer({'x', 'y'});
    EXPECT_EQ(hex(host->receive(18)), hex(frame(18, 0x1234, 0xdeadbeef, {'x', 'y'})));
}

TEST_F(HostProtocolTest, TheLargestTotalLengthIsAccepted) {
    bytes payload(65519);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    host->send(frame(65535, 36, 5, payload));
    ASSERT_TRUE(next_command());
    EXPECT_EQ(std::memcmp(protocol->command_data() + 16, payload.data(), payload.size()), 0);
    answer({});
    EXPECT_EQ(hex(host->receive(16)), hex(frame(16, 36, 5)));
}

TEST_F(HostProtocolTest, TotalLengthsBelowTheHeaderAreRefusedAndTheConnectionClosed) {
    auto second = connect_host();
    for (const std::uint16_t total : {0, 1, 15}) {
        auto h = connect_host();
        h->send(frame(total, 7, 0x100 + total));
        EXPECT_FALSE(next_command());
        const std::string message = "Tamsel header comms: received total length (" +
                                    std::to_string(total) +
                                    " bytes) shorter than the header (16 bytes) command:7.";
        EXPECT_EQ(hex(h->receive(528)), expected_error_reply(7, 0x100 + total, 2, 3, message));
        EXPECT_TRUE(h->closed_by_server());
        EXPECT_EQ(log.count_containing(message), 1u);
        EXPECT_FALSE(protocol->has_error());
    }
    // The other hosts are served as before.
    second->send(frame(16, 8, 1));
    ASSERT_TRUE(next_command());
    answer({});
    EXPECT_EQ(hex(second->receive(16)), hex(frame(16, 8, 1)));
}

TEST_F(HostProtocolTest, ABadFrameOfTheLastHostEndsWithDisconnected) {
    host->send(frame(3, 7, 1));
    EXPECT_THROW(protocol->wait_for_command(0), host_disconnected);
    EXPECT_EQ(host->receive(528).size(), 528u);
    EXPECT_TRUE(host->closed_by_server());
    EXPECT_FALSE(protocol->is_connected());
}

TEST_F(HostProtocolTest, ATruncatedFrameDropsItsConnectionOnly) {
    auto second = connect_host();
    bytes cut = frame(100, 36, 9, bytes(50, 1));
    host->send(cut);
    host->close();
    EXPECT_FALSE(next_command());
    EXPECT_TRUE(protocol->is_connected());
    EXPECT_EQ(log.count_containing("Socket closed during recv_buf_from_connection"), 1u);

    second->send(frame(100, 36, 9, bytes(50, 1)));
    second->close();
    EXPECT_THROW(next_command(), host_disconnected);
}

TEST_F(HostProtocolTest, ARepeatedRequestGetsTheSameReplyWithoutRunningAgain) {
    host->send(frame(17, 6, 0x0a0b0c0d, {1}));
    ASSERT_TRUE(next_command());
    answer({'o', 'n', 'c', 'e'});
    const bytes first = host->receive(20);

    host->send(frame(17, 6, 0x0a0b0c0d, {1}));
    EXPECT_FALSE(next_command());
    EXPECT_EQ(hex(host->receive(20)), hex(first));

    host->send(frame(16, 6, 0x0a0b0c0e));
    ASSERT_TRUE(next_command());
    answer({});
    EXPECT_EQ(hex(host->receive(16)), hex(frame(16, 6, 0x0a0b0c0e)));
}

TEST_F(HostProtocolTest, ARequestLikeAnotherHostsIsNotARepeat) {
    auto second = connect_host();
    host->send(frame(16, 6, 1));
    ASSERT_TRUE(next_command());
    answer({'a'});
    host->receive(17);

    second->send(frame(16, 6, 1));
    ASSERT_TRUE(next_command());
    answer({'b'});
    EXPECT_EQ(hex(second->receive(17)), hex(frame(17, 6, 1, {'b'})));
}

TEST_F(HostProtocolTest, AnErrorIsSentAtOnceInPlaceOfTheReply) {
    host->send(frame(16, 42, 77));
    ASSERT_TRUE(next_command());
    protocol->set_error(2, 9, "not here");
    EXPECT_FALSE(protocol->has_error());
    protocol->send_reply();
    EXPECT_EQ(hex(host->receive(528)), expected_error_reply(42, 77, 2, 9, "not here"));
    EXPECT_FALSE(host->has_data());
}

TEST_F(HostProtocolTest, AnErrorAfterAnEarlyReplyGoesWithTheNextCommand) {
    host->send(frame(16, 57, 1));
    ASSERT_TRUE(next_command());
    answer({});
    host->receive(16);

    host->send(frame(16, 58, 2));
    ASSERT_TRUE(next_command());
    protocol->send_reply_now();
    EXPECT_EQ(hex(host->receive(16)), hex(frame(16, 58, 2)));
    protocol->set_error(2, 1, "flash failed");
    EXPECT_TRUE(protocol->has_error());
    protocol->send_reply();
    EXPECT_FALSE(host->has_data());

    host->send(frame(16, 59, 3));
    ASSERT_TRUE(next_command());
    answer({'n', 'o'});
    EXPECT_EQ(hex(host->receive(528)), expected_error_reply(59, 3, 0x82, 1, "flash failed"));
    EXPECT_FALSE(protocol->has_error());
}

TEST_F(HostProtocolTest, APendingErrorWaitsForACommand) {
    protocol->set_error(255, 5, "between commands");
    EXPECT_TRUE(protocol->has_error());
    protocol->flush_error();
    EXPECT_FALSE(host->has_data());

    host->send(frame(16, 3, 4));
    ASSERT_TRUE(next_command());
    protocol->flush_error();
    EXPECT_EQ(hex(host->receive(528)), expected_error_reply(3, 4, 255, 5, "between commands"));
    protocol->clear_error();
    EXPECT_FALSE(protocol->has_error());
}

TEST_F(HostProtocolTest, LongMessagesAreCutWithoutTerminator) {
    for (const std::size_t length : {511u, 512u, 700u}) {
        host->send(frame(16, 1, static_cast<std::uint32_t>(length)));
        ASSERT_TRUE(next_command());
        const std::string message(length, 'm');
        protocol->set_error(2, 3, message);
        EXPECT_EQ(hex(host->receive(528)),
                  expected_error_reply(1, static_cast<std::uint32_t>(length), 2, 3, message))
            << length;
    }
}

TEST_F(HostProtocolTest, AReplyIsNeverShorterThanItsHeader) {
    host->send(frame(16, 2, 1));
    ASSERT_TRUE(next_command());
    protocol->reply_data()[0] = 0;
    protocol->reply_data()[1] = 5;
    protocol->send_reply();
    EXPECT_EQ(hex(host->receive(16)), hex(frame(16, 2, 1)));
    EXPECT_FALSE(host->has_data());
}

TEST_F(HostProtocolTest, AsyncFramesGoToAdmittedHosts) {
    auto waiting = std::make_unique<raw_host>(listener.local_port());
    EXPECT_FALSE(protocol->wait_for_command(0));
    const bytes event = frame(20, 250, 0, {1, 2, 3, 4});
    protocol->send_async(event.data());
    EXPECT_EQ(hex(host->receive(20)), hex(event));
    EXPECT_FALSE(waiting->has_data());
}

TEST_F(HostProtocolTest, PeerAndLiveLoggerComeFromTheConnections) {
    EXPECT_EQ(protocol->peer_name(), "me@127.0.0.1");
    EXPECT_TRUE(protocol->is_connected());
    EXPECT_EQ(protocol->live_logger().level(), 10);
}

} // namespace
