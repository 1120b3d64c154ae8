#include "foundation/net/udp.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/isolated_child.h"
#include "foundation/tests/support/refuse_calls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>

#include <cstring>
#include <string>
#include <typeinfo>

namespace {

using namespace zel::sockets;
using zel::ip_address;

ip_address_with_port loopback_address_of(socket_base& s) {
    return ip_address_with_port(ip_address::loopback(), s.local_address().port);
}

void send_text(udp::socket& s, const std::string& text, const ip_address_with_port& to) {
    EXPECT_EQ(s.send_to(text.data(), text.size(), 0, to), text.size());
}

std::string receive_text(udp::socket& s, ip_address_with_port& sender) {
    char buffer[2048];
    const std::size_t n = s.receive_from(buffer, sizeof buffer, 0, sender);
    return std::string(buffer, n);
}

TEST(UdpSocketTest, BindAnyPortReadsTheChosenPortBack) {
    const auto bound = udp::bind_any_port(ip_address::loopback());
    EXPECT_NE(bound.port, 0);
    EXPECT_EQ(bound.socket.local_address(),
              ip_address_with_port(ip_address::loopback(), bound.port));
    EXPECT_TRUE(test_support::is_close_on_exec(bound.socket.descriptor()));
    EXPECT_EQ(udp::bind_any_port().socket.local_address().address, ip_address::any());
}

TEST(UdpSocketTest, BindingATakenAddressFails) {
    const auto bound = udp::bind_any_port(ip_address::loopback());
    try {
        udp::bind(ip_address::loopback(), bound.port);
        FAIL() << "bound twice";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), EADDRINUSE);
    }
}

TEST(UdpSocketTest, DatagramsCarryTheirSenderAndMayBeEmpty) {
    udp::socket receiver(ip_address::loopback(), false);
    udp::socket sender(ip_address::loopback(), false);
    send_text(sender, "hello", loopback_address_of(receiver));
    send_text(sender, "", loopback_address_of(receiver));
    ip_address_with_port from;
    EXPECT_EQ(receive_text(receiver, from), "hello");
    EXPECT_EQ(from, sender.local_address());
    from = ip_address_with_port();
    EXPECT_EQ(receive_text(receiver, from), "");
    EXPECT_EQ(from, sender.local_address());
    EXPECT_TRUE(receiver);
}

TEST(UdpSocketTest, ReceiveWithDestinationReportsTheAddressSentTo) {
    udp::socket receiver(ip_address::any(), false);
    udp::socket sender = udp::open_unbound();
    send_text(sender, "to loopback", loopback_address_of(receiver));
    char buffer[64];
    ip_address_with_port from;
    ip_address destination;
    const auto n = receiver.receive_with_destination(buffer, sizeof buffer, 0, from, destination);
    EXPECT_EQ(std::string(buffer, n), "to loopback");
    EXPECT_EQ(destination, ip_address::loopback());
    EXPECT_EQ(from.port, sender.local_address().port);
}

TEST(UdpSocketTest, WithoutDestinationReportsTheReceiverFallsBack) {
    const auto result = xq_test::run_isolated(0, [] {
        udp::socket receiver(ip_address::loopback(), false);
        udp::socket sender(ip_address::loopback(), false);
        xq_test::refuse_socket_option(IPPROTO_IP, IP_PKTINFO);
        send_text(sender, "plain", loopback_address_of(receiver));
        char buffer[64];
        ip_address_with_port from;
        ip_address destination(1, 2, 3, 4);
        const auto n =
            receiver.receive_with_destination(buffer, sizeof buffer, 0, from, destination);
        return std::string(buffer, n) + " " + zel::to_string(destination) + " " +
               (from == sender.local_address() ? "sender" : "someone else");
    });
    ASSERT_TRUE(result.permitted) << result.reason;
    if (!result.completed && result.output == "seccomp filter refused") {
        GTEST_SKIP() << "needs a seccomp filter to make the system refuse the option";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "plain 0.0.0.0 sender");
}

TEST(UdpSocketTest, AConnectedSocketTalksToItsDestinationOnly) {
    udp::socket peer(ip_address::loopback(), false);
    udp::socket stranger(ip_address::loopback(), false);
    udp::socket connected = udp::connected_socket(loopback_address_of(peer));
    EXPECT_NE(connected.local_address().port, 0);

    connected.send_all("default", 7);
    ip_address_with_port from;
    EXPECT_EQ(receive_text(peer, from), "default");
    EXPECT_EQ(from.port, connected.local_address().port);

    send_text(stranger, "ignored",
              ip_address_with_port(ip_address::loopback(), connected.local_address().port));
    send_text(peer, "answer",
              ip_address_with_port(ip_address::loopback(), connected.local_address().port));
    char buffer[16];
    const auto n = connected.receive(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "answer");
    EXPECT_FALSE(is_readable(connected));
}

TEST(UdpSocketTest, DiscardPendingInputDropsEveryQueuedDatagram) {
    udp::socket receiver(ip_address::loopback(), false);
    udp::socket sender(ip_address::loopback(), false);
    receiver.discard_pending_input();
    for (const char* text : {"one", "two", "three"}) {
        send_text(sender, text, loopback_address_of(receiver));
    }
    ASSERT_TRUE(wait_readable(receiver, no_timeout));
    receiver.discard_pending_input();
    EXPECT_FALSE(is_readable(receiver));
    send_text(sender, "after", loopback_address_of(receiver));
    ip_address_with_port from;
    EXPECT_EQ(receive_text(receiver, from), "after");
}

TEST(UdpListenTest, AnEmptyRangeIsRefusedWithoutTryingAPort) {
    const std::pair<int, int> ranges[] = {{5000, 5000}, {5001, 5000}};
    for (const auto& r : ranges) {
        try {
            udp::listen(port_number(r.first), port_number(r.second));
            FAIL() << "accepted an empty range";
        } catch (const failure& e) {
            EXPECT_EQ(std::string(e.what()), "udp::listen : port range [" +
                                                 std::to_string(r.first) + ", " +
                                                 std::to_string(r.second) + ") is invalid");
            EXPECT_EQ(e.code(), 0);
        }
    }
}

// In a network namespace of its own, the test owns every port number.
TEST(UdpListenTest, TakesTheFirstFreePortOfTheRange) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET, [] {
        std::string report;
        const auto taken_5000 = udp::bind(port_number(5000));
        auto first = udp::listen(port_number(5000), port_number(5003));
        report += std::to_string(first.port.get());
        report += first.socket.local_address().port == first.port ? " bound" : " not bound";
        const auto taken_5002 = udp::bind(port_number(5002));
        try {
            udp::listen(port_number(5000), port_number(5003));
            report += " listened";
        } catch (const error& e) {
            report += std::string(" ") + (typeid(e) == typeid(error) ? "error" : "subclass") + " " +
                      std::to_string(e.code()) + " " + e.what();
        }
        const auto last = udp::listen(port_number(5000), port_number(5004));
        report += " " + std::to_string(last.port.get());
        return report;
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs a network namespace (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "5001 bound error 98 EADDRINUSE '" +
                                 std::string(std::strerror(EADDRINUSE)) + "' 5003");
}

// Broadcasts need an interface that can send them: the test makes one in its own namespace.
TEST(UdpBroadcastTest, BroadcastsNeedPermissionAndArriveAddressedToBroadcast) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET, [] {
        xq_test::run_shell("ip link set lo up\n"
                           "ip link add xqv0 type veth peer name xqv1\n"
                           "ip addr add 10.3.0.1/24 broadcast 10.3.0.255 dev xqv0\n"
                           "ip link set xqv0 up\n"
                           "ip link set xqv1 up\n"
                           "ip route add default dev xqv0\n");
        std::string report;
        udp::socket receiver(ip_address::any(), false);
        const port_number port = receiver.local_address().port;
        udp::socket quiet(ip_address::any(), false);
        try {
            send_text(quiet, "x", ip_address_with_port(ip_address::broadcast(), port));
            report += "sent without permission;";
        } catch (const failure& e) {
            report += "refused " + std::to_string(e.code()) + ";";
        }
        udp::socket loud(ip_address::any(), true);
        report += loud.broadcast() ? " allowed" : " not allowed";
        for (const ip_address to : {ip_address::broadcast(), ip_address(10, 3, 0, 255),
                                    ip_address(10, 3, 0, 1), ip_address::loopback()}) {
            send_text(loud, "b", ip_address_with_port(to, port));
            char buffer[8];
            ip_address_with_port from;
            ip_address destination;
            receiver.receive_with_destination(buffer, sizeof buffer, 0, from, destination);
            report += " " + zel::to_string(destination);
        }
        return report;
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs a network namespace (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "refused 13; allowed 255.255.255.255 10.3.0.255 10.3.0.1 127.0.0.1");
}

} // namespace
