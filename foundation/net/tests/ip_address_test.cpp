#include "foundation/net/ip_address.h"

#include "foundation/base/byte_swap.h"
#include "foundation/net/socket_error.h"
#include "foundation/tests/support/isolated_child.h"
#include "foundation/tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace {

using zel::ip_address;
using zel::sockets::ip_address_with_port;
using zel::sockets::port_number;

template <typename T>
std::string text_of(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(IpAddressTest, ConstantsAndTheirTextForms) {
    struct {
        ip_address address;
        const char* text;
    } cases[] = {{ip_address::loopback(), "127.0.0.1"},
                 {ip_address::any(), "0.0.0.0"},
                 {ip_address(), "0.0.0.0"},
                 {ip_address::broadcast(), "255.255.255.255"},
                 {ip_address::class_a_mask(), "255.0.0.0"},
                 {ip_address::class_b_mask(), "255.255.0.0"},
                 {ip_address::class_c_mask(), "255.255.255.0"},
                 {ip_address(192, 168, 1, 20), "192.168.1.20"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.address), c.text);
    }
}

TEST(IpAddressTest, StoresTheOctetsInNetworkOrder) {
    const ip_address a(10, 20, 30, 40);
    const unsigned char expected[] = {10, 20, 30, 40};
    const std::uint32_t word = a.value();
    EXPECT_EQ(std::memcmp(&word, expected, 4), 0);
    EXPECT_EQ(ip_address(word), a);
}

TEST(IpAddressTest, OrdersByTheStoredWordSoTheLastOctetCountsMost) {
    EXPECT_LT(ip_address(10, 0, 0, 1), ip_address(10, 0, 0, 2));
    EXPECT_LT(ip_address(2, 0, 0, 1), ip_address(1, 0, 0, 2));
    EXPECT_GT(ip_address(0, 0, 0, 1), ip_address(255, 255, 255, 0));
}

TEST(IpAddressTest, MasksAndLoopback) {
    EXPECT_EQ(ip_address(192, 168, 7, 9) & ip_address::class_c_mask(), ip_address(192, 168, 7, 0));
    EXPECT_EQ(ip_address(192, 168, 7, 9) & ip_address::class_a_mask(), ip_address(192, 0, 0, 0));
    EXPECT_TRUE(ip_address::loopback().is_loopback());
    EXPECT_FALSE(ip_address(127, 0, 0, 2).is_loopback());
}

TEST(PortNumberTest, ArithmeticAndComparisonsWithPortsAndPlainNumbers) {
    port_number p(5000);
    EXPECT_EQ(p + port_number(1), port_number(5001));
    EXPECT_EQ(p + 1, port_number(5001));
    EXPECT_EQ(p - 1000, port_number(4000));
    EXPECT_EQ(p * 2, port_number(10000));
    EXPECT_EQ(p / 7, port_number(714));
    EXPECT_EQ(p % 7, port_number(2));
    EXPECT_EQ(p & 0xFF, port_number(0x88));
    EXPECT_EQ(p | 1, port_number(5001));
    EXPECT_EQ(p ^ p, port_number(0));
    EXPECT_EQ(port_number(65535) + 1, port_number(0));
    EXPECT_TRUE(p == 5000);
    EXPECT_TRUE(p < 5001);
    EXPECT_TRUE(4999 < p);
    EXPECT_TRUE(p >= port_number(5000));
    EXPECT_EQ(++p, 5001);
    EXPECT_EQ(p--, 5001);
    EXPECT_EQ(p, 5000);
    EXPECT_EQ(text_of(port_number(65535)), "65535");
}

TEST(IpAddressWithPortTest, TextFormAndEquality) {
    const ip_address_with_port a(ip_address(192, 168, 1, 20), port_number(80));
    EXPECT_EQ(text_of(a), "192.168.1.20:80");
    EXPECT_EQ(zel::sockets::to_string(a), "192.168.1.20:80");
    const ip_address_with_port port_only(port_number(7));
    EXPECT_EQ(port_only.address, ip_address::any());
    EXPECT_EQ(text_of(port_only), "0.0.0.0:7");
    EXPECT_EQ(a, ip_address_with_port(ip_address(192, 168, 1, 20), port_number(80)));
    EXPECT_NE(a, ip_address_with_port(ip_address(192, 168, 1, 20), port_number(81)));
    EXPECT_NE(a, ip_address_with_port(ip_address(192, 168, 1, 21), port_number(80)));
}

TEST(ByteSwapTest, ReversesInPlaceAndReturnsTheSamePointer) {
    std::uint16_t s = 0x1234;
    EXPECT_EQ(zel::byte_swap16(&s), &s);
    EXPECT_EQ(s, 0x3412);
    std::uint32_t w = 0x12345678;
    EXPECT_EQ(zel::byte_swap32(&w), &w);
    EXPECT_EQ(w, 0x78563412u);
}

struct parse_case {
    std::string text;
    std::optional<ip_address> expected;
};

class ParseIpAddressTest : public ::testing::TestWithParam<parse_case> {};

TEST_P(ParseIpAddressTest, FollowsTheCLibraryRules) {
    const auto& c = GetParam();
    const ip_address fallback(9, 9, 9, 9);
    if (c.expected) {
        EXPECT_EQ(zel::sockets::parse_ip_address(c.text), *c.expected);
        EXPECT_EQ(zel::sockets::parse_ip_address_or(c.text, fallback), *c.expected);
    } else {
        try {
            zel::sockets::parse_ip_address(c.text);
            FAIL() << "accepted " << c.text;
        } catch (const zel::sockets::failure& e) {
            EXPECT_EQ(std::string(e.what()), "Could not convert '" + c.text + "' to an ip address");
            EXPECT_EQ(e.code(), 0);
        }
        EXPECT_EQ(zel::sockets::parse_ip_address_or(c.text, fallback), fallback);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseIpAddressTest,
                         ::testing::Values(parse_case{"255.255.255.255", ip_address::broadcast()},
                                           parse_case{"192.168.1.20", ip_address(192, 168, 1, 20)},
                                           parse_case{"10.1", ip_address(10, 0, 0, 1)},
                                           parse_case{"0x7f.1", ip_address(127, 0, 0, 1)},
                                           parse_case{"017.0.0.1", ip_address(15, 0, 0, 1)},
                                           parse_case{"0.0.0.0", ip_address::any()},
                                           parse_case{"256.1.1.1", std::nullopt},
                                           parse_case{"localhost", std::nullopt},
                                           parse_case{"", std::nullopt},
                                           parse_case{"1.2.3.4.5", std::nullopt},
                                           parse_case{"0xffffffff", std::nullopt}));

TEST(ResolveHostTest, DottedAddressesAndLocalhost) {
    EXPECT_EQ(zel::sockets::resolve_host("10.1.2.3"), ip_address(10, 1, 2, 3));
    EXPECT_EQ(zel::sockets::resolve_host("localhost"), ip_address::loopback());
}

constexpr const char* test_hosts = "127.0.0.1 localhost\n"
                                   "10.0.0.1 twohost\n"
                                   "10.0.0.2 twohost\n"
                                   "2.0.0.1 crossed\n"
                                   "1.0.0.2 crossed\n"
                                   "0.1.2.3 zeroonly\n"
                                   "0.9.9.9 zeroandreal\n"
                                   "10.0.0.5 zeroandreal\n"
                                   "10.0.0.9 LOCALHOST\n"
                                   "10.0.0.10 Named.Example\n";

// Runs the body with the hosts file above and no network, in a child process; the results are
// handed back as lines.
xq_test::isolated_result with_test_hosts(const std::function<std::string()>& body) {
    return xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS, [&] {
        xq_test::replace_file("/etc/hosts", test_hosts);
        return body();
    });
}

std::string resolved_or_error(const std::string& name) {
    try {
        return zel::to_string(zel::sockets::resolve_host(name));
    } catch (const zel::sockets::failure& e) {
        return std::string("failure: ") + e.what();
    }
}

TEST(ResolveHostTest, TakesTheGreatestAddressOfAName) {
    const auto result = with_test_hosts([] {
        return resolved_or_error("twohost") + "\n" + resolved_or_error("crossed") + "\n" +
               resolved_or_error("zeroandreal") + "\n" + resolved_or_error("zeroonly") + "\n" +
               resolved_or_error("nosuchhost.invalid");
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs network and mount namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "10.0.0.2\n"
                             "1.0.0.2\n"
                             "10.0.0.5\n"
                             "failure: Couldn't locate hostname: zeroonly\n"
                             "failure: Couldn't locate hostname: nosuchhost.invalid");
}

TEST(HostNameOfTest, NamesOrDottedText) {
    const auto result = with_test_hosts([] {
        return zel::sockets::host_name_of(ip_address(10, 0, 0, 1)) + "\n" +
               zel::sockets::host_name_of(ip_address(10, 0, 0, 9)) + "\n" +
               zel::sockets::host_name_of(ip_address(10, 0, 0, 10)) + "\n" +
               zel::sockets::host_name_of(ip_address(10, 0, 0, 77)) + "\n" +
               zel::sockets::host_name_of(ip_address::loopback());
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs network and mount namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "twohost\n10.0.0.9\nNamed.Example\n10.0.0.77\nlocalhost");
}

TEST(LocalHostNameTest, IsTheHostNameInLowerCase) {
    const auto result = xq_test::run_isolated(CLONE_NEWUTS, [] {
        const std::string name = "Probe-HOST.Lab";
        if (::sethostname(name.data(), name.size()) != 0) {
            throw std::runtime_error("sethostname failed");
        }
        return zel::local_host_name();
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs a host-name namespace (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "probe-host.lab");
}

TEST(UserNameTest, ReadsUserThenLogname) {
    struct {
        const char* user;
        const char* logname;
        const char* expected;
    } cases[] = {{"alice", "bob", "alice"}, {nullptr, "bob", "bob"}, {nullptr, nullptr, ""}};
    for (const auto& c : cases) {
        test_support::scoped_environment user("USER", c.user);
        test_support::scoped_environment logname("LOGNAME", c.logname);
        EXPECT_EQ(zel::user_name(), c.expected);
    }
}

TEST(LastErrorTest, IsTheThreadsErrno) {
    errno = EACCES;
    EXPECT_EQ(zel::last_error(), EACCES);
}

} // namespace
