#include "probe_server/tcp_host_connection.h"

#include "foundation/tests/support/descriptors.h"
#include "probe_server/tests/support/loopback_host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace loopback_test;

constexpr std::uint32_t force = 1;
constexpr std::uint32_t live = 2;

// The connect reply that Python's struct module lays out for the given fields.
bytes expected_reply(std::uint32_t tag, int category, int code, const std::string& identifier,
                     std::uint64_t process, const std::string& description) {
    const std::string text =
        python("import struct,sys\n"
               "a=sys.argv\n"
               "print(struct.pack('>HHIHBBI256sQ256s',536,1,int(a[1]),0,int(a[2]),int(a[3]),0,"
               "a[4].encode(),int(a[5]),a[6].encode()).hex())",
               {std::to_string(tag), std::to_string(category), std::to_string(code), identifier,
                std::to_string(process), description});
    bytes data;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        data.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return data;
}

class HostCommsTest : public testing::Test {
protected:
    void SetUp() override { make("all"); }

    void make(const std::string& allow, const host_comms_limits& limits = host_comms_limits()) {
        comms.reset();
        comms = std::make_unique<host_comms_tcp>(
            log, listener, allow, std::vector<zel::sockets::network_interface>(), limits);
    }

    zel::sockets::port_number port() const { return listener.local_port(); }

    // Accepts what is waiting and serves every connection that has bytes.
    std::uint64_t pump() { return comms->wait(0); }

    std::unique_ptr<raw_host> arrive() {
        auto host = std::make_unique<raw_host>(port());
        pump();
        return host;
    }

    // A host whose connect request has been answered; the reply is checked to be an admission.
    std::unique_ptr<raw_host> admit(const std::string& identifier, std::uint32_t flags = 0,
                                    std::uint64_t process = 1, const std::string& text = "") {
        auto host = arrive();
        host->send(connect_request(identifier, process, text, flags));
        EXPECT_EQ(pump(), 0u);
        const bytes reply = host->receive(536);
        EXPECT_EQ(reply.size(), 536u);
        if (reply.size() == 536) {
            EXPECT_EQ(reply[10], 0) << identifier;
            EXPECT_EQ(reply[11], 0) << identifier;
        }
        return host;
    }

    // Sends a connect request and returns the reply.
    bytes refused(const std::string& identifier, std::uint32_t flags = 0) {
        auto host = arrive();
        host->send(connect_request(identifier, 5, "late", flags));
        EXPECT_EQ(pump(), 0u);
        const bytes reply = host->receive(536);
        EXPECT_TRUE(host->closed_by_server());
        return reply;
    }

    zel::sockets::tcp::listener listener{zel::sockets::ip_address_with_port(
        zel::ip_address::loopback(), zel::sockets::port_number(0))};
    recording_logger log;
    std::unique_ptr<host_comms_tcp> comms;
};

TEST_F(HostCommsTest, ConnectRequestInPiecesIsAnsweredWhenWhole) {
    auto host = arrive();
    const bytes request = connect_request("me@127.0.0.1", 42, "debugger", 0, 0xa1b2c3d4);
    host->send(bytes(request.begin(), request.begin() + 100));
    EXPECT_EQ(pump(), 0u);
    host->send(bytes(request.begin() + 100, request.begin() + 539));
    EXPECT_EQ(pump(), 0u);
    EXPECT_FALSE(host->has_data());
    EXPECT_FALSE(comms->is_connected());

    host->send(bytes(request.begin() + 539, request.end()));
    EXPECT_EQ(pump(), 0u);
    EXPECT_EQ(hex(host->receive(536)), hex(expected_reply(0xa1b2c3d4, 0, 0, "", 0, "")));
    EXPECT_TRUE(comms->is_connected());
    EXPECT_EQ(comms->peer_name(), "me@127.0.0.1");
    EXPECT_EQ(log.count_containing("CONNECT : me@127.0.0.1[127.0.0.1] (1 active connection)"), 1u);
}

TEST_F(HostCommsTest, AdmittedConnectionsSendEachFrameAtOnce) {
    // Without TCP_NODELAY a reply written right after a live-log frame waits for the host to
    // acknowledge the frame, which a host delays.
    auto first = admit("me@127.0.0.1", live);
    auto second = admit("me@127.0.0.1");
    EXPECT_EQ(test_support::tcp_no_delay_by_port(port().get(), false),
              std::vector<bool>({true, true}));
}

TEST_F(HostCommsTest, LockRefusesOtherHostsAndAdmitsTheSameIdentifierInAnyCase) {
    auto first = admit("alice@127.0.0.1", 0, 77, "first session");

    EXPECT_EQ(hex(refused("bob@127.0.0.1")),
              hex(expected_reply(0x01020304, 1, 11, "alice@127.0.0.1", 77, "first session")));
    EXPECT_EQ(log.count_containing("connect refused :Locked to alice@127.0.0.1 (1 active "
                                   "connection)"),
              1u);

    auto second = admit("ALICE@127.0.0.1");
    EXPECT_EQ(log.count_containing("(2 active connections)"), 1u);
    EXPECT_EQ(comms->peer_name(), "ALICE@127.0.0.1");
    EXPECT_EQ(comms->connection_count(), 2u);
}

TEST_F(HostCommsTest, ForceDisconnectDropsConnectedHostsSilently) {
    auto first = admit("alice@127.0.0.1");
    auto other = admit("ALICE@127.0.0.1");
    auto forcing = admit("bob@127.0.0.1", force);
    EXPECT_TRUE(first->closed_by_server());
    EXPECT_TRUE(other->closed_by_server());
    EXPECT_EQ(log.count_containing("DISCONNECT"), 0u);
    EXPECT_EQ(comms->peer_name(), "bob@127.0.0.1");
    EXPECT_EQ(comms->connection_count(), 1u);
}

TEST_F(HostCommsTest, OnlyTheLastHostLeavingRaisesDisconnected) {
    auto first = admit("me@127.0.0.1");
    auto second = admit("ME@127.0.0.1");
    first->close();
    EXPECT_EQ(pump(), 0u);
    EXPECT_EQ(log.count_containing("DISCONNECT : ME@127.0.0.1 (1 active connection)"), 1u);
    EXPECT_TRUE(comms->is_connected());

    second->close();
    EXPECT_THROW(pump(), host_disconnected);
    EXPECT_EQ(log.count_containing("DISCONNECT : ME@127.0.0.1 (0 active connections)"), 1u);
    EXPECT_FALSE(comms->is_connected());
    EXPECT_EQ(comms->peer_name(), "");
}

TEST_F(HostCommsTest, TheHostPartMustNameThePeer) {
    struct admission_case {
        std::string identifier;
        bool admitted;
    };
    const admission_case cases[] = {
        {"me@127.0.0.1", true},
        {"me@localhost", true},
        {"me@LocalHost.", true},
        {"me@" + zel::local_host_name(), true},
        {"first@second@127.0.0.1", true},
        {"me@10.11.12.13", false},
        {"me@nonexistent.invalid", false},
        {"me", false},
        {"me@", false},
    };
    for (const auto& c : cases) {
        make("all");
        if (c.admitted) {
            admit(c.identifier);
            EXPECT_TRUE(comms->is_connected()) << c.identifier;
            continue;
        }
        EXPECT_EQ(hex(refused(c.identifier)), hex(expected_reply(0x01020304, 1, 11, "", 0, "")))
            << c.identifier;
        EXPECT_EQ(log.count_containing("connect refused :The Probe is configured to deny accesses "
                                       "from " +
                                       c.identifier + ".\n  allow-remotes=all"),
                  1u)
            << c.identifier;
        EXPECT_FALSE(comms->is_connected());
    }
}

TEST_F(HostCommsTest, PatternsRefuseOtherUsersWhateverTheLock) {
    const char* saved = std::getenv("USER");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("USER", "j.doe+x", 1);
    make("/$(USER)@.*/");
    if (old) {
        ::setenv("USER", old->c_str(), 1);
    } else {
        ::unsetenv("USER");
    }

    auto host = admit("J.Doe+X@127.0.0.1");
    refused("jxdoe+x@127.0.0.1", force);
    EXPECT_EQ(log.count_containing("deny accesses from jxdoe+x@127.0.0.1.\n  "
                                   "allow-remotes=/$(USER)@.*/"),
              1u);
    EXPECT_EQ(comms->connection_count(), 1u);
}

TEST_F(HostCommsTest, FramesAreHandedOutWholeAndOneAtATime) {
    auto host = admit("me@127.0.0.1");
    const bytes first = frame(20, 6, 0x11, {1, 2, 3, 4});
    const bytes second = frame(16, 7, 0x12);
    host->send(bytes(first.begin(), first.begin() + 10));
    EXPECT_EQ(pump(), 0u);
    host->send(bytes(first.begin() + 10, first.begin() + 18));
    EXPECT_EQ(pump(), 0u);
    bytes rest(first.begin() + 18, first.end());
    rest.insert(rest.end(), second.begin(), second.end());
    host->send(rest);

    const std::uint64_t token = pump();
    ASSERT_NE(token, 0u);
    bytes got(20);
    EXPECT_EQ(comms->read(token, got.data(), got.size()), 20u);
    EXPECT_EQ(hex(got), hex(first));
    // Nothing of the next frame has been read ahead.
    std::uint8_t one = 0;
    EXPECT_THROW(
        {
            try {
                comms->read(token, &one, 1);
            } catch (const host_comms_error& e) {
                EXPECT_STREQ(e.what(), "Internal error. recv() called when wait() return false.");
                throw;
            }
        },
        host_comms_error);

    EXPECT_EQ(pump(), token);
    got.resize(16);
    comms->read(token, got.data(), 16);
    EXPECT_EQ(hex(got), hex(second));
}

TEST_F(HostCommsTest, ATotalLengthBelowTheHeaderIsHandedOutWithTheHeaderAlone) {
    auto host = admit("me@127.0.0.1");
    for (const std::uint16_t total : {0, 1, 15}) {
        host->send(frame(total, 9, total));
        const std::uint64_t token = pump();
        ASSERT_NE(token, 0u) << total;
        bytes got(16);
        comms->read(token, got.data(), got.size());
        EXPECT_EQ(hex(got), hex(frame(total, 9, total))) << total;
    }
}

TEST_F(HostCommsTest, BadTokensAreRefused) {
    auto host = admit("me@127.0.0.1");
    std::uint8_t byte = 0;
    for (const std::uint64_t token : {0ull, 2ull, 99ull}) {
        try {
            comms->read(token, &byte, 1);
            ADD_FAILURE() << token;
        } catch (const host_comms_error& e) {
            EXPECT_STREQ(e.what(), "Bad host_connection_id.");
        }
        try {
            comms->write(token, &byte, 1);
            ADD_FAILURE() << token;
        } catch (const host_comms_error& e) {
            EXPECT_STREQ(e.what(), "Bad host_connection_id.");
        }
        comms->disconnect(token);
    }
    EXPECT_TRUE(comms->is_connected());
}

TEST_F(HostCommsTest, LiveLogFramesGoToHostsThatAskedAndAreCut) {
    auto listening = admit("me@127.0.0.1", live);
    auto quiet = admit("me@127.0.0.1");
    const std::string long_text(500, 'x');
    const std::string long_path = "a_channel_name_of_thirty_chars";

    struct live_case {
        std::string channel;
        std::string tag;
        int level;
        std::string text;
        std::string source;
    };
    const live_case cases[] = {
        {"", "", 20, "hello", ""},
        {"", "jtag", 40, "tagged", ".jtag"},
        {"probe", "", 30, "in a channel", "probe"},
        {"probe", "scan", 10, long_text, "probe.scan"},
        {long_path, "tag", 20, "cut source", long_path + ".tag"},
    };
    for (const auto& c : cases) {
        zel::logger& root = comms->live_logger();
        zel::logger& target = c.channel.empty() ? root : root.channel(c.channel);
        target.log(c.level, c.tag, c.text);
        const std::string expected = python(
            "import struct,sys\n"
            "a=sys.argv\n"
            "t=a[3].encode()[:463]\n"
            "print((struct.pack('>HH12x31sB',48+len(t),255,a[1].encode()[:31],int(a[2]))+t).hex())",
            {c.source, std::to_string(c.level), c.text});
        EXPECT_EQ(hex(listening->receive(expected.size() / 2)), expected) << c.text;
        EXPECT_FALSE(quiet->has_data());
    }
    // Below the live logger's threshold.
    comms->live_logger().log(5, "", "hidden");
    EXPECT_FALSE(listening->has_data());
}

TEST_F(HostCommsTest, BroadcastReachesAdmittedHostsOnly) {
    auto admitted = admit("me@127.0.0.1");
    auto waiting = arrive();
    const bytes data = frame(20, 200, 0, {9, 8, 7, 6});
    comms->broadcast(data.data(), data.size());
    EXPECT_EQ(hex(admitted->receive(20)), hex(data));
    EXPECT_FALSE(waiting->has_data());
}

TEST_F(HostCommsTest, UnfinishedConnectRequestsTimeOut) {
    host_comms_limits limits;
    limits.connect_timeout = 1000;
    make("all", limits);
    auto host = arrive();
    host->send(bytes(10, 0));
    EXPECT_EQ(comms->wait(50000), 0u);
    EXPECT_TRUE(host->closed_by_server());
    EXPECT_EQ(comms->connection_count(), 0u);
    EXPECT_EQ(log.count_containing("Connect request from 127.0.0.1 timed out"), 1u);
}

TEST_F(HostCommsTest, OpenConnectionsAreCapped) {
    host_comms_limits limits;
    limits.max_connections = 2;
    make("all", limits);
    auto one = admit("me@127.0.0.1");
    auto two = arrive();
    auto three = arrive();
    EXPECT_TRUE(three->closed_by_server());
    EXPECT_EQ(comms->connection_count(), 2u);
    EXPECT_EQ(log.count_containing(
                  "Too many host connections (2 open): refusing the connection from 127.0.0.1"),
              1u);
    two->close();
    pump();
    auto four = admit("me@127.0.0.1");
    EXPECT_EQ(comms->connection_count(), 2u);
}

// A host on a descriptor above 1023 is served, and a thousand idle connections neither stop the
// server nor keep it from serving that host.
TEST_F(HostCommsTest, AThousandIdleConnectionsAndHighDescriptors) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t wanted = 4096;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int idle_count = static_cast<int>(std::min<rlim_t>(1000, (limit.rlim_cur - 1200) / 2));
    ASSERT_GT(idle_count, 100) << "descriptor limit too low";

    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 1030) {
        fillers.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fillers.back(), 0);
    }
    auto host = admit("me@127.0.0.1");
    EXPECT_GT(host->descriptor(), 1024);

    std::vector<std::unique_ptr<raw_host>> idle;
    for (int i = 0; i < idle_count; ++i) {
        idle.push_back(arrive());
    }
    EXPECT_EQ(comms->connection_count(), host_comms_limits().max_connections);
    EXPECT_EQ(log.count_containing("Too many host connections"),
              static_cast<std::size_t>(idle_count) - (host_comms_limits().max_connections - 1));

    host->send(frame(18, 6, 1, {0xab, 0xcd}));
    const std::uint64_t token = pump();
    ASSERT_NE(token, 0u);
    bytes got(18);
    comms->read(token, got.data(), got.size());
    const bytes reply = frame(16, 6, 1);
    comms->write(token, reply.data(), reply.size());
    EXPECT_EQ(hex(host->receive(16)), hex(reply));

    idle.clear();
    EXPECT_EQ(pump(), 0u);
    EXPECT_EQ(comms->connection_count(), 1u);
    for (const int d : fillers) {
        ::close(d);
    }
}

// The server's end of a host's connection, found by its addresses.
int server_end_of(const raw_host& host, zel::sockets::port_number listening) {
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    ::getsockname(host.descriptor(), reinterpret_cast<sockaddr*>(&mine), &length);
    for (int d = 3; d < 4096; ++d) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t a = sizeof local;
        socklen_t b = sizeof peer;
        if (d != host.descriptor() &&
            ::getsockname(d, reinterpret_cast<sockaddr*>(&local), &a) == 0 &&
            ::getpeername(d, reinterpret_cast<sockaddr*>(&peer), &b) == 0 &&
            ntohs(local.sin_port) == listening.get() && peer.sin_port == mine.sin_port) {
            return d;
        }
    }
    return -1;
}

TEST_F(HostCommsTest, AFailingWaitIsReportedAndItsConnectionDropped) {
    auto host = admit("me@127.0.0.1");
    const int server_end = server_end_of(*host, port());
    ASSERT_GE(server_end, 0);
    // Closed behind the server's back: the wait fails on it.
    ::close(server_end);
    EXPECT_THROW(comms->wait(0), host_comms_error);
    EXPECT_THROW(comms->wait(0), host_disconnected);
    EXPECT_EQ(comms->connection_count(), 0u);
    auto next = admit("me@127.0.0.1");
    EXPECT_TRUE(comms->is_connected());
}

TEST(HostFrame, BytesNeededNeverWaitsForAnImpossibleFrame) {
    const std::pair<std::uint16_t, std::size_t> cases[] = {{0, 16},  {1, 16},  {15, 16},
                                                           {16, 16}, {17, 17}, {65535, 65535}};
    for (const auto& [total, need] : cases) {
        const bytes header = frame(total, 1, 0);
        EXPECT_EQ(host_frame::bytes_needed(header.data()), need) << total;
    }
}

TEST(HostFrame, ConnectRequestFieldsStopAtNulOrFieldEnd) {
    bytes request = connect_request("", 0x1122334455667788ull, "desc", 0x80000003u, 7);
    for (std::size_t i = 16; i < 272; ++i) {
        request[i] = 'h';
    }
    const auto parsed = host_frame::parse_connect_request(request.data(), request.size());
    EXPECT_EQ(parsed.host_identifier, std::string(256, 'h'));
    EXPECT_EQ(parsed.process_identifier, 0x1122334455667788ull);
    EXPECT_EQ(parsed.process_description, "desc");
    EXPECT_EQ(parsed.flags, 0x80000003u);
    EXPECT_EQ(parsed.command, 1);
    EXPECT_THROW(host_frame::parse_connect_request(request.data(), 539), std::invalid_argument);
}

} // namespace
