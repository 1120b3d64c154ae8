#include "foundation/net/connection.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/split.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/isolated_child.h"
#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/refuse_calls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zel::sockets;
using zel::ip_address;

constexpr std::uint64_t one_second = 1000000;

constexpr const char* echo_server = R"(
import socket
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1])
connection, _ = server.accept()
while True:
    data = connection.recv(4096)
    if not data:
        break
    connection.sendall(data)
print("done")
)";

TEST(SplitTest, SplitsAroundThePosition) {
    struct {
        std::string text;
        std::string::size_type position;
        std::string before;
        std::string after;
    } cases[] = {{"host:80", 4, "host", "80"},
                 {"host:", 4, "host", ""},
                 {":80", 0, "", "80"},
                 {"a:b:c", 1, "a", "b:c"},
                 {"probe", std::string::npos, "probe", ""},
                 {"", std::string::npos, "", ""}};
    for (const auto& c : cases) {
        const auto parts = zel::split(c.text, c.position);
        EXPECT_EQ(parts.first, c.before) << c.text;
        EXPECT_EQ(parts.second, c.after) << c.text;
    }
}

TEST(ConnectionTest, ConnectsToAHostAndPortInBlockingMode) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        xq_test::python_peer peer(echo_server, {});
        const std::string port = peer.read_line();
        ASSERT_FALSE(port.empty());
        {
            tcp::socket s = open_connection(std::string(host) + ":" + port, one_second);
            EXPECT_EQ(::fcntl(s.descriptor(), F_GETFL) & O_NONBLOCK, 0);
            EXPECT_TRUE(test_support::is_close_on_exec(s.descriptor()));
            s.send_all("echo me", 7);
            EXPECT_EQ(s.receive_exactly(7).to_string(), "echo me");
        }
        EXPECT_EQ(peer.finish(), "done\n");
    }
}

// A port that is bound but where nobody listens refuses connections, and stays so while the
// test holds it.
struct refusing_port {
    refusing_port() : holder(details::create_socket(SOCK_STREAM)) {
        details::bind_socket(details::raw_descriptor(holder.descriptor()),
                             ip_address_with_port(ip_address::loopback(), port_number(0)));
        address = holder.local_address();
    }
    tcp::socket holder;
    ip_address_with_port address;
};

TEST(ConnectionTest, ARefusedConnectionIsReportedAsFailed) {
    refusing_port refusing;
    const std::function<tcp::socket()> attempts[] = {
        [&] { return tcp::connect(refusing.address, one_second); },
        [&] { return tcp::connect(refusing.address, no_timeout); },
        [&] {
            return open_connection("127.0.0.1:" + std::to_string(refusing.address.port.get()),
                                   one_second);
        }};
    for (const auto& attempt : attempts) {
        try {
            attempt();
            FAIL() << "connected to a port where nobody listens";
        } catch (const failure& e) {
            EXPECT_EQ(e.code(), ECONNREFUSED);
            EXPECT_EQ(std::string(e.what()).rfind("ECONNREFUSED '", 0), 0u) << e.what();
        }
    }
}

// With one local port to give, a connection to that port of the loopback address gets it as its
// own end and opens itself; nothing listens there, so it is refused.
TEST(ConnectionTest, AConnectionThatWouldMeetItselfIsRefused) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET, [] {
        if (std::system("ip link set lo up") != 0) {
            return std::string("no loopback");
        }
        std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "40000 40000\n";
        const ip_address_with_port address(ip_address::loopback(), port_number(40000));
        try {
            tcp::socket s = tcp::connect(address, one_second);
            return "connected from port " + std::to_string(s.local_address().port.get());
        } catch (const failure& e) {
            return std::string(e.what());
        }
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs a network namespace (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output.rfind("ECONNREFUSED '", 0), 0u) << result.output;
}

TEST(ConnectionTest, AConnectThatGetsNoAnswerTimesOut) {
    // A listener whose short queue of unaccepted connections is full drops further requests
    // without an answer.
    tcp::listener l(ip_address::loopback());
    const ip_address_with_port address(ip_address::loopback(), l.local_port());
    std::vector<tcp::socket> queued;
    bool timed_out = false;
    for (int i = 0; i < 20 && !timed_out; ++i) {
        try {
            queued.push_back(tcp::connect(address, 200000));
        } catch (const operation_timed_out& e) {
            EXPECT_STREQ(e.what(), "connect timed out");
            EXPECT_EQ(e.code(), 0);
            timed_out = true;
        }
    }
    EXPECT_TRUE(timed_out);
    EXPECT_GE(queued.size(), 3u);
}

TEST(ConnectionTest, TextThatIsNotAHostAndPortIsRefused) {
    for (const char* text : {"probe", "127.0.0.1:", "127.0.0.1:http", "127.0.0.1:70000",
                             "127.0.0.1:80x", "dev/ttyS0"}) {
        try {
            open_connection(text, one_second);
            FAIL() << "accepted " << text;
        } catch (const failure& e) {
            FAIL() << "not a conversion error: " << e.what();
        } catch (const error& e) {
            EXPECT_EQ(std::string(e.what()), "Can't convert '" + std::string(text) +
                                                 "' into an (ip-address|hostname):port pair");
            EXPECT_EQ(e.code(), 0);
        }
    }
}

TEST(ConnectionTest, AnUnknownHostIsTheResolversFailure) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS, [] {
        xq_test::replace_file("/etc/hosts", "127.0.0.1 localhost\n");
        try {
            open_connection("nosuchhost.invalid:80", one_second);
            return std::string("connected");
        } catch (const failure& e) {
            return std::string(e.what());
        }
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs network and mount namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "Couldn't locate hostname: nosuchhost.invalid");
}

TEST(ConnectionTest, ASocketThatCannotBeMadeNonBlockingIsNotSupported) {
    const auto result = xq_test::run_isolated(0, [] {
        tcp::listener l(ip_address::loopback());
        xq_test::refuse_blocking_mode_switch();
        try {
            tcp::connect(ip_address_with_port(ip_address::loopback(), l.local_port()), one_second);
            return std::string("connected");
        } catch (const operation_not_supported& e) {
            return std::string(e.what()) + " " + std::to_string(e.code());
        }
    });
    ASSERT_TRUE(result.permitted) << result.reason;
    if (!result.completed && result.output == "seccomp filter refused") {
        GTEST_SKIP() << "needs a seccomp filter to make the system refuse the switch";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "EOPNOTSUPP: This operation is not supported 95");
}

} // namespace
