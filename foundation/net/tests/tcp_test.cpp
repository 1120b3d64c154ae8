#include "foundation/net/tcp.h"

#include "foundation/net/socket_error.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/isolated_child.h"
#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/refuse_calls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::is_open;
using namespace zel::sockets;
using zel::ip_address;

// A plain client socket connected to the address, made without the library.
tcp::socket connect_to(const ip_address_with_port& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = details::to_system_address(address);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error(std::string("test connect failed: ") + std::strerror(errno));
    }
    return tcp::socket(details::raw_descriptor(fd));
}

ip_address_with_port loopback_of(tcp::listener& l) {
    return ip_address_with_port(ip_address::loopback(), l.local_port());
}

// Two ends of one loopback connection.
struct connection_pair {
    connection_pair() : listener(ip_address::loopback()) {
        client = connect_to(loopback_of(listener));
        auto accepted = listener.accept();
        server = accepted.connection;
        peer = accepted.peer;
    }
    tcp::listener listener;
    tcp::socket client;
    tcp::socket server;
    ip_address_with_port peer;
};

void send_text(socket_base& s, const std::string& text) {
    s.send_all(text.data(), text.size());
}

std::string receive_text(socket_base& s, std::size_t count) {
    return s.receive_exactly(count).to_string();
}

// Blocks until at least count bytes are queued on the socket, leaving them there.
void wait_until_queued(socket_base& s, std::size_t count) {
    std::vector<char> peek(count);
    ASSERT_EQ(::recv(s.descriptor(), peek.data(), count, MSG_PEEK | MSG_WAITALL),
              static_cast<ssize_t>(count));
}

TEST(ListenerTest, DefaultListenerBindsAnyAddressAndAPortOfTheSystemsChoice) {
    tcp::listener l;
    EXPECT_EQ(l.local_address().address, ip_address::any());
    EXPECT_NE(l.local_port(), 0);
    EXPECT_GE(l.descriptor(), 0);
}

TEST(ListenerTest, BindsTheAddressGiven) {
    tcp::listener on_address(ip_address::loopback());
    EXPECT_EQ(on_address.local_address().address, ip_address::loopback());
    tcp::listener on_pair(ip_address_with_port(ip_address::loopback(), port_number(0)));
    EXPECT_EQ(on_pair.local_address().address, ip_address::loopback());
    EXPECT_NE(on_pair.local_port(), on_address.local_port());
}

void expect_address_in_use(const std::function<void()>& open) {
    try {
        open();
        FAIL() << "the port was bound twice";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), EADDRINUSE);
        EXPECT_EQ(std::string(e.what()).rfind("EADDRINUSE '", 0), 0u) << e.what();
    }
}

TEST(ListenerTest, APortInUseCannotBeBoundAgain) {
    tcp::listener first;
    const port_number port = first.local_port();
    expect_address_in_use([&] { tcp::listener second(port); });
    expect_address_in_use([&] { tcp::listener second{ip_address_with_port(port)}; });
}

TEST(ListenerTest, APortWithAClosedConnectionLingeringCannotBeBoundAgain) {
    port_number port;
    {
        tcp::listener first(ip_address::any());
        port = first.local_port();
        auto client = connect_to(ip_address_with_port(ip_address::loopback(), port));
        auto accepted = first.accept();
        // The server closes first, so its end of the connection lingers in the kernel.
        accepted.connection = tcp::socket();
        char byte;
        EXPECT_THROW(client.receive(&byte, 1), graceful_close);
    }
    expect_address_in_use([&] { tcp::listener again(port); });
}

TEST(ListenerTest, AcceptReportsThePeerAndGivesAWorkingConnection) {
    connection_pair c;
    EXPECT_EQ(c.peer, c.client.local_address());
    EXPECT_EQ(c.server.local_address(), loopback_of(c.listener));
    send_text(c.client, "ping");
    EXPECT_EQ(receive_text(c.server, 4), "ping");
    send_text(c.server, "pong!");
    EXPECT_EQ(receive_text(c.client, 5), "pong!");
}

TEST(ListenerTest, AFailedAcceptIsAPlainFailureEvenWhenItWouldBlock) {
    tcp::listener l(ip_address::loopback());
    l.listening_socket().set_non_blocking(true);
    try {
        l.accept();
        FAIL() << "accepted without a client";
    } catch (const eagain&) {
        FAIL() << "a failed accept is not mapped";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), EAGAIN);
        EXPECT_EQ(std::string(e.what()),
                  "EWOULDBLOCK '" + std::string(std::strerror(EAGAIN)) + "'");
    }
}

TEST(ListenerTest, ListeningAndAcceptedDescriptorsAreNotInherited) {
    connection_pair c;
    const int fds[] = {c.listener.descriptor(), c.server.descriptor(), c.client.descriptor()};
    for (int fd : fds) {
        ASSERT_TRUE(is_open(fd));
        EXPECT_FALSE(test_support::open_in_child(fd)) << fd;
    }
}

TEST(ListenerTest, DescriptorZeroIsADescriptorLikeAnyOther) {
    const auto result = xq_test::run_isolated(0, [] {
        ::close(0);
        std::string report;
        {
            tcp::listener l(ip_address::loopback());
            report = "listener:" + std::to_string(l.descriptor());
            report += l.listening_socket() ? " true" : " false";
            auto client = connect_to(loopback_of(l));
            auto accepted = l.accept();
            send_text(client, "zero");
            report += " received:" + receive_text(accepted.connection, 4);
        }
        report += is_open(0) ? " left open" : " closed";
        return report;
    });
    ASSERT_TRUE(result.permitted) << result.reason;
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "listener:0 true received:zero closed");
}

TEST(SocketBaseTest, APeersCloseEndsThisCopysShareOnly) {
    connection_pair c;
    tcp::socket copy = c.server;
    const int fd = c.server.descriptor();
    c.client = tcp::socket();
    char byte;
    EXPECT_THROW(c.server.receive(&byte, 1), graceful_close);
    EXPECT_FALSE(c.server);
    EXPECT_EQ(c.server.descriptor(), no_descriptor);
    EXPECT_TRUE(copy);
    EXPECT_EQ(copy.descriptor(), fd);
    EXPECT_TRUE(is_open(fd));
    copy = tcp::socket();
    EXPECT_FALSE(is_open(fd));
}

TEST(SocketBaseTest, AResetConnectionIsAForcedClose) {
    connection_pair c;
    c.client.set_linger(linger_setting{true, 0});
    c.client = tcp::socket();
    char byte;
    EXPECT_THROW(c.server.receive(&byte, 1), forced_close);
}

TEST(SocketBaseTest, ReleaseActionRunsOnceWhenTheLastCopyGoes) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::vector<int> released;
    {
        socket_base a(details::raw_descriptor(fds[0]),
                      [&](details::raw_descriptor d) { released.push_back(d.get()); });
        socket_base b = a;
        a = socket_base();
        EXPECT_TRUE(released.empty());
        EXPECT_EQ(b.descriptor(), fds[0]);
    }
    EXPECT_EQ(released, std::vector<int>{fds[0]});
    ::close(fds[0]);
    ::close(fds[1]);
}

std::uint32_t adler32(const std::string& data) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

constexpr const char* slow_reader = R"(
import socket, sys, zlib
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(("127.0.0.1", int(sys.argv[1])))
checksum = zlib.adler32(b"")
total = 0
while True:
    chunk = s.recv(997)
    if not chunk:
        break
    checksum = zlib.adler32(chunk, checksum)
    total += len(chunk)
print(total, checksum)
)";

TEST(SocketBaseTest, SendAllDeliversEverythingToASlowReader) {
    tcp::listener l(ip_address::loopback());
    xq_test::python_peer peer(slow_reader, {std::to_string(l.local_port().get())});
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7 + i / 251);
    }
    {
        auto accepted = l.accept();
        accepted.connection.set_send_buffer_size(4096);
        EXPECT_EQ(accepted.connection.send_all(data.data(), data.size()), data.size());
    }
    const std::string output = peer.finish();
    EXPECT_EQ(peer.status(), 0);
    EXPECT_EQ(output, std::to_string(data.size()) + " " + std::to_string(adler32(data)) + "\n");
}

TEST(SocketBaseTest, SendingToAPeerThatHasGoneThrowsInsteadOfEndingTheProcess) {
    connection_pair c;
    c.client = tcp::socket();
    const std::string chunk(65536, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i) {
                c.server.send_all(chunk.data(), chunk.size());
            }
        },
        error);
}

// A socket object also holds pipe ends; a pipe whose reader has gone must not raise SIGPIPE.
TEST(SocketBaseTest, SendingIntoAPipeWithoutReaderThrowsInsteadOfEndingTheProcess) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    tcp::socket writer{details::raw_descriptor(ends[1])};
    try {
        writer.send_all("x", 1);
        ADD_FAILURE() << "no error";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), EPIPE);
    }
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(SocketBaseTest, NonBlockingReceiveWithNothingQueuedWouldBlock) {
    connection_pair c;
    c.server.set_non_blocking(true);
    EXPECT_FALSE(c.server.emulated_non_blocking());
    EXPECT_NE(::fcntl(c.server.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    char byte;
    EXPECT_THROW(c.server.receive(&byte, 1), eagain);
    EXPECT_TRUE(c.server);
    c.server.set_non_blocking(false);
    EXPECT_EQ(::fcntl(c.server.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    send_text(c.client, "a");
    EXPECT_EQ(c.server.receive(&byte, 1), 1u);
    EXPECT_EQ(byte, 'a');
}

TEST(SocketBaseTest, ASystemThatRefusesNonBlockingModeGetsItEmulated) {
    const auto result = xq_test::run_isolated(0, [] {
        connection_pair c;
        xq_test::refuse_blocking_mode_switch();
        c.server.set_non_blocking(true);
        std::string report = c.server.emulated_non_blocking() ? "emulated" : "real";
        report +=
            (::fcntl(c.server.descriptor(), F_GETFL) & O_NONBLOCK) ? " nonblocking" : " blocking";
        char byte;
        try {
            c.server.receive(&byte, 1);
            report += " received";
        } catch (const eagain&) {
            report += " eagain";
        }
        send_text(c.client, "b");
        c.server.receive(&byte, 1);
        report += std::string(" ") + byte;
        return report;
    });
    ASSERT_TRUE(result.permitted) << result.reason;
    if (!result.completed && result.output == "seccomp filter refused") {
        GTEST_SKIP() << "needs a seccomp filter to make the system refuse the switch";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "emulated blocking eagain b");
}

TEST(SocketBaseTest, ReceiveExactlyGathersSeveralPieces) {
    connection_pair c;
    c.client.set_no_delay(true);
    const std::string pieces[] = {"first,", "second,", "third piece of the message"};
    std::string whole;
    for (const auto& p : pieces) {
        send_text(c.client, p);
        whole += p;
    }
    const auto received = c.server.receive_exactly(whole.size());
    EXPECT_EQ(received.size(), whole.size());
    EXPECT_EQ(received.to_string(), whole);
    EXPECT_EQ(receive_text(c.server, 0), "");
}

TEST(SocketBaseTest, BytesThatArrivedBeforeAFailedReceiveAreKept) {
    connection_pair c;
    send_text(c.client, "abc");
    wait_until_queued(c.server, 3);
    zel::small_buffer buffer;
    EXPECT_THROW(c.server.receive_exactly(buffer, 20, MSG_DONTWAIT), eagain);
    EXPECT_EQ(buffer.to_string(), "abc");
    send_text(c.client, "defghijklmnopqrst");
    c.server.receive_exactly(buffer, 20);
    EXPECT_EQ(buffer.to_string(), "abcdefghijklmnopqrst");
}

TEST(SocketBaseTest, AReceiveWithoutRoomReceivesNothingAndKeepsTheConnection) {
    connection_pair c;
    char byte = 0;
    EXPECT_EQ(c.server.receive(&byte, 0), 0u);
    EXPECT_TRUE(c.server);
    send_text(c.client, "z");
    EXPECT_EQ(receive_text(c.server, 1), "z");
}

TEST(SocketBaseTest, DiscardPendingInputDropsWhatIsQueued) {
    connection_pair c;
    c.server.discard_pending_input();
    EXPECT_TRUE(c.server);
    send_text(c.client, std::string(10000, 'q'));
    wait_until_queued(c.server, 10000);
    c.server.discard_pending_input();
    EXPECT_EQ(c.server.bytes_available(), 0u);
    send_text(c.client, "next");
    EXPECT_EQ(receive_text(c.server, 4), "next");
}

TEST(SocketBaseTest, OptionsRoundTrip) {
    connection_pair c;
    struct bool_option {
        const char* name;
        void (socket_base::*set)(bool);
        bool (socket_base::*get)() const;
    } options[] = {{"broadcast", &socket_base::set_broadcast, &socket_base::broadcast},
                   {"dont_route", &socket_base::set_dont_route, &socket_base::dont_route},
                   {"keep_alive", &socket_base::set_keep_alive, &socket_base::keep_alive},
                   {"oob_inline", &socket_base::set_oob_inline, &socket_base::oob_inline},
                   {"reuse_address", &socket_base::set_reuse_address, &socket_base::reuse_address},
                   {"no_delay", &socket_base::set_no_delay, &socket_base::no_delay}};
    for (const auto& o : options) {
        SCOPED_TRACE(o.name);
        for (bool on : {true, false, true}) {
            (c.server.*o.set)(on);
            EXPECT_EQ((c.server.*o.get)(), on);
        }
    }
    c.server.set_linger(linger_setting{true, 7});
    EXPECT_TRUE(c.server.linger().on);
    EXPECT_EQ(c.server.linger().seconds, 7);
    c.server.set_linger(linger_setting{false, 0});
    EXPECT_FALSE(c.server.linger().on);
    c.server.set_receive_buffer_size(8192);
    EXPECT_GE(c.server.receive_buffer_size(), 8192);
    c.server.set_send_buffer_size(16384);
    EXPECT_GE(c.server.send_buffer_size(), 16384);
}

TEST(SocketBaseTest, OperationsOnASocketWithoutDescriptorFail) {
    tcp::socket none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.descriptor(), no_descriptor);
    try {
        none.set_keep_alive(true);
        FAIL() << "no exception";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), EBADF);
    }
    EXPECT_THROW(none.send_all("x", 1), failure);
}

} // namespace
