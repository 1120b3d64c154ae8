#include "foundation/net/network_interface.h"

#include "foundation/tests/support/isolated_child.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zel::ip_address;
using zel::sockets::network_interface;

network_interface record(const std::string& host, ip_address address, ip_address mask,
                         ip_address broadcast, const std::string& adapter) {
    network_interface i;
    i.host_name = host;
    i.address = address;
    i.mask = mask;
    i.broadcast = broadcast;
    i.adapter_name = adapter;
    return i;
}

std::string lines_of(const std::vector<network_interface>& interfaces) {
    std::ostringstream out;
    for (const auto& i : interfaces) {
        out << i << "\n";
    }
    return out.str();
}

TEST(NetworkInterfaceTest, TextForm) {
    const auto i = record("probe", ip_address(10, 1, 2, 3), ip_address::class_b_mask(),
                          ip_address(10, 1, 255, 255), "eth0");
    std::ostringstream out;
    out << i;
    EXPECT_EQ(
        out.str(),
        "'probe' ip:10.1.2.3 mask:255.255.0.0 broadcast:10.1.255.255 adapter name/type:eth0/");
}

TEST(NetworkInterfaceTest, SubnetTests) {
    const std::vector<network_interface> interfaces = {
        record("a", ip_address(10, 1, 2, 3), ip_address::class_b_mask(), ip_address(), "a"),
        record("b", ip_address(192, 168, 5, 1), ip_address::class_c_mask(), ip_address(), "b"),
        record("c", ip_address(10, 1, 9, 1), ip_address::class_c_mask(), ip_address(), "c")};
    struct {
        ip_address address;
        bool local;
        bool on_subnet;
        std::vector<std::string> subnet_adapters;
    } cases[] = {
        {ip_address(127, 0, 0, 1), true, false, {}},
        {ip_address(10, 1, 2, 3), true, true, {"a"}},
        {ip_address(10, 1, 200, 7), false, true, {"a"}},
        {ip_address(10, 1, 9, 77), false, true, {"a", "c"}},
        {ip_address(192, 168, 5, 254), false, true, {"b"}},
        {ip_address(192, 168, 6, 1), false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zel::to_string(c.address));
        EXPECT_EQ(zel::sockets::is_local_address(interfaces, c.address), c.local);
        EXPECT_EQ(zel::sockets::on_local_subnet(interfaces, c.address), c.on_subnet);
        std::vector<std::string> adapters;
        for (const auto& i : zel::sockets::interfaces_on_subnet(interfaces, c.address)) {
            adapters.push_back(i.adapter_name);
        }
        EXPECT_EQ(adapters, c.subnet_adapters);
    }
    EXPECT_TRUE(zel::sockets::is_local_address({}, ip_address::loopback()));
    EXPECT_FALSE(zel::sockets::is_local_address({}, ip_address(10, 1, 2, 3)));
}

TEST(NetworkInterfaceTest, HostNamesAreSortedDistinctAndWithoutLocalhost) {
    std::vector<network_interface> interfaces;
    for (const char* name :
         {"localhost", "beta", "alpha", "beta", "alpha", "localhost", "LOCALHOST"}) {
        interfaces.push_back(record(name, ip_address(), ip_address(), ip_address(), ""));
    }
    EXPECT_EQ(zel::sockets::interface_host_names(interfaces),
              (std::vector<std::string>{"LOCALHOST", "alpha", "beta"}));
}

// A hand-built interface list, for entries the system cannot be made to produce.
class interface_list {
public:
    ::ifaddrs* add(const char* name, unsigned flags, const sockaddr* address,
                   const sockaddr* mask = nullptr, const sockaddr* broadcast = nullptr) {
        ::ifaddrs entry{};
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = const_cast<sockaddr*>(address);
        entry.ifa_netmask = const_cast<sockaddr*>(mask);
        entry.ifa_broadaddr = const_cast<sockaddr*>(broadcast);
        entries_.push_back(entry);
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
            entries_[i].ifa_next = &entries_[i + 1];
        }
        return &entries_.back();
    }
    const sockaddr* ipv4(ip_address a) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = a.value();
        addresses_.push_back(s);
        return reinterpret_cast<const sockaddr*>(&addresses_.back());
    }
    const sockaddr* ipv6() {
        ipv6_.emplace_back();
        ipv6_.back().sin6_family = AF_INET6;
        return reinterpret_cast<const sockaddr*>(&ipv6_.back());
    }
    const ::ifaddrs* first() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    std::deque<::ifaddrs> entries_;
    std::deque<sockaddr_in> addresses_;
    std::deque<sockaddr_in6> ipv6_;
};

TEST(InterfaceWalkTest, BuildsRecordsFromTheIpv4Entries) {
    interface_list list;
    list.add("tun0", IFF_UP, nullptr);
    list.add("eth0", IFF_UP | IFF_BROADCAST, list.ipv6());
    list.add("eth0", IFF_UP | IFF_BROADCAST, list.ipv4(ip_address(10, 9, 0, 1)),
             list.ipv4(ip_address::class_b_mask()), list.ipv4(ip_address(10, 9, 255, 255)));
    list.add("nomask", IFF_UP | IFF_BROADCAST, list.ipv4(ip_address(10, 8, 0, 1)));
    list.add("ptp", IFF_UP | IFF_POINTOPOINT, list.ipv4(ip_address(10, 7, 0, 1)),
             list.ipv4(ip_address::broadcast()), list.ipv4(ip_address(10, 7, 0, 2)));
    list.add("unset", IFF_UP, list.ipv4(ip_address::any()), list.ipv4(ip_address::class_a_mask()));
    list.add(nullptr, IFF_UP, nullptr);
    list.add(nullptr, IFF_UP, list.ipv4(ip_address(10, 6, 0, 1)),
             list.ipv4(ip_address::class_a_mask()));

    auto found = zel::sockets::details::interfaces_of(list.first());
    for (auto& i : found) {
        EXPECT_FALSE(i.host_name.empty());
        i.host_name.clear();
    }
    EXPECT_EQ(lines_of(found),
              lines_of({record("", ip_address(10, 9, 0, 1), ip_address::class_b_mask(),
                               ip_address(10, 9, 255, 255), "eth0"),
                        record("", ip_address(10, 8, 0, 1), ip_address::class_c_mask(),
                               ip_address::broadcast(), "nomask"),
                        record("", ip_address(10, 7, 0, 1), ip_address::broadcast(),
                               ip_address::broadcast(), "ptp"),
                        record("", ip_address(10, 6, 0, 1), ip_address::class_a_mask(),
                               ip_address::broadcast(), "")}));
}

// The machine's own list, in a network namespace with a loopback, a broadcast-capable link,
// a point-to-point tunnel (whose link entry has no address at all) and a link without IPv4.
TEST(LocalInterfacesTest, ListsTheIpv4InterfacesOfTheSystem) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS, [] {
        xq_test::run_shell("ip link set lo up\n"
                           "ip tuntap add dev xqtun mode tun\n"
                           "ip link add xqveth0 type veth peer name xqveth1\n"
                           "ip addr add 10.7.0.1 peer 10.7.0.2 dev xqtun\n"
                           "ip addr add 10.1.2.3/16 broadcast 10.1.255.255 dev xqveth0\n"
                           "ip link set xqtun up\n"
                           "ip link set xqveth0 up\n"
                           "ip link set xqveth1 up\n");
        xq_test::replace_file("/etc/hosts", "127.0.0.1 localhost\n10.1.2.3 vethhost\n");
        const std::string name = "NSHost";
        if (::sethostname(name.data(), name.size()) != 0) {
            throw std::runtime_error("sethostname failed");
        }
        const auto interfaces = zel::sockets::local_interfaces();
        std::string names;
        for (const auto& n : zel::sockets::interface_host_names(interfaces)) {
            names += n + ",";
        }
        return lines_of(interfaces) + names;
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs network, mount and host-name namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output,
              lines_of({record("localhost", ip_address::loopback(), ip_address::class_a_mask(),
                               ip_address::broadcast(), "lo"),
                        record("nshost", ip_address(10, 7, 0, 1), ip_address::broadcast(),
                               ip_address::broadcast(), "xqtun"),
                        record("vethhost", ip_address(10, 1, 2, 3), ip_address::class_b_mask(),
                               ip_address(10, 1, 255, 255), "xqveth0")}) +
                  "nshost,vethhost,");
}

// A name server on 127.0.0.1:53 of a test's own network namespace: it counts the questions it
// gets and answers each with one PTR record naming "servedhost".
class counting_name_server {
public:
    counting_name_server() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ < 0 ||
            ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("the name server cannot bind port 53");
        }
        server_ = std::thread([this] { serve(); });
    }
    ~counting_name_server() {
        stop_ = true;
        server_.join();
        ::close(socket_);
    }
    int questions() const { return questions_.load(); }

private:
    void serve() {
        while (!stop_) {
            pollfd wait{socket_, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) {
                continue;
            }
            unsigned char packet[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(socket_, packet, sizeof packet, 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 12) {
                continue;
            }
            // The header and the question, without any additional records the query has.
            std::size_t end = 12;
            while (end < static_cast<std::size_t>(got) && packet[end] != 0) {
                end += packet[end] + 1u;
            }
            end += 5;
            if (end > static_cast<std::size_t>(got)) {
                continue;
            }
            ++questions_;
            std::vector<unsigned char> reply(packet, packet + end);
            reply[2] = 0x85; // an authoritative answer to a recursive query
            reply[3] = 0x80;
            reply[6] = 0; // one answer; no authority or additional records
            reply[7] = 1;
            reply[8] = reply[9] = reply[10] = reply[11] = 0;
            const unsigned char answer[] = {0xC0, 0x0C, 0,   12,  0,   1,   0,   0,
                                            0,    60,   0,   12,  10,  's', 'e', 'r',
                                            'v',  'e',  'd', 'h', 'o', 's', 't', 0};
            reply.insert(reply.end(), answer, answer + sizeof answer);
            ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
        }
    }

    int socket_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
    std::thread server_;
};

// Many connections listing the interfaces at once, and again later, ask the name server about
// an address of the machine once: a server that drops some of a burst of questions would
// otherwise hold each connection for the resolver's retry time.
TEST(LocalInterfacesTest, AsksTheNameServerAboutEachAddressOnce) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS, [] {
        xq_test::run_shell("ip link set lo up\n"
                           "ip link add xqveth0 type veth peer name xqveth1\n"
                           "ip addr add 10.5.6.7/24 dev xqveth0\n"
                           "ip link set xqveth0 up\n"
                           "ip link set xqveth1 up\n");
        xq_test::replace_file("/etc/hosts", "127.0.0.1 localhost\n");
        xq_test::replace_file("/etc/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1\n");
        counting_name_server server;
        constexpr int connections = 8;
        std::vector<std::string> names(connections);
        std::vector<std::thread> threads;
        for (int i = 0; i < connections; ++i) {
            threads.emplace_back([&names, i] {
                for (const auto& n :
                     zel::sockets::interface_host_names(zel::sockets::local_interfaces())) {
                    names[i] += n + ",";
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        names.push_back(zel::sockets::interface_host_names(zel::sockets::local_interfaces()).at(0));
        std::string out = "questions " + std::to_string(server.questions()) + "\n";
        for (const std::string& n : names) {
            out += n + "\n";
        }
        return out;
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs network, mount and host-name namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    std::string expected = "questions 1\n";
    for (int i = 0; i < 8; ++i) {
        expected += "servedhost,\n";
    }
    EXPECT_EQ(result.output, expected + "servedhost\n");
}

} // namespace
