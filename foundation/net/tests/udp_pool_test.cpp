#include "foundation/net/udp_pool.h"

#include "foundation/ipc/mutex.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/isolated_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::is_open;
using namespace zel::sockets;
using zel::ip_address;

TEST(UdpPoolTest, ADroppedSocketComesBackForTheSameAddress) {
    udp::allocator pool;
    int fd;
    ip_address_with_port local;
    {
        const udp::socket s = pool.acquire(ip_address::loopback());
        fd = s.descriptor();
        local = s.local_address();
        EXPECT_EQ(local.address, ip_address::loopback());
        EXPECT_NE(local.port, 0);
        EXPECT_TRUE(test_support::is_close_on_exec(fd));
        EXPECT_EQ(pool.in_use_count(), 1u);
    }
    EXPECT_TRUE(is_open(fd));
    EXPECT_EQ(pool.free_count(), 1u);
    const udp::socket again = pool.acquire(ip_address::loopback());
    EXPECT_EQ(again.descriptor(), fd);
    EXPECT_EQ(again.local_address(), local);
    EXPECT_EQ(pool.free_count(), 0u);
}

TEST(UdpPoolTest, SocketsOutAtOnceAreDistinctAndComeBackInOrder) {
    udp::allocator pool;
    udp::socket first = pool.acquire(ip_address::loopback());
    udp::socket second = pool.acquire(ip_address::loopback());
    const int first_fd = first.descriptor();
    EXPECT_NE(first_fd, second.descriptor());
    first = udp::socket();
    second = udp::socket();
    EXPECT_EQ(pool.acquire(ip_address::loopback()).descriptor(), first_fd);
}

TEST(UdpPoolTest, CopiesKeepTheDescriptorOut) {
    udp::allocator pool;
    udp::socket original = pool.acquire(ip_address::loopback());
    const int fd = original.descriptor();
    udp::socket copy = original;
    original = udp::socket();
    EXPECT_EQ(pool.free_count(), 0u);
    const udp::socket other = pool.acquire(ip_address::loopback());
    EXPECT_NE(other.descriptor(), fd);
    copy = udp::socket();
    EXPECT_EQ(pool.free_count(), 1u);
}

TEST(UdpPoolTest, KindsAndAddressesAreKeptApart) {
    udp::allocator pool;
    int fds[3];
    {
        const udp::socket bound = pool.acquire(ip_address::loopback());
        const udp::socket unbound = pool.acquire();
        const udp::socket broadcast = pool.acquire_broadcast(ip_address::loopback());
        fds[0] = bound.descriptor();
        fds[1] = unbound.descriptor();
        fds[2] = broadcast.descriptor();
        EXPECT_FALSE(bound.broadcast());
        EXPECT_TRUE(broadcast.broadcast());
        EXPECT_EQ(unbound.local_address(), ip_address_with_port());
    }
    EXPECT_EQ(pool.free_count(), 3u);
    EXPECT_EQ(pool.acquire(udp::allocator::bound, ip_address::any()).local_address().address,
              ip_address::any());
    EXPECT_EQ(pool.acquire_broadcast(ip_address::loopback()).descriptor(), fds[2]);
    EXPECT_EQ(pool.acquire().descriptor(), fds[1]);
    // The address of an unbound request does not matter.
    EXPECT_EQ(pool.acquire(udp::allocator::unbound, ip_address(10, 1, 1, 1)).descriptor(), fds[1]);
    EXPECT_EQ(pool.acquire(ip_address::loopback()).descriptor(), fds[0]);
}

TEST(UdpPoolTest, QueuedDatagramsStayWithTheDescriptor) {
    udp::allocator pool;
    udp::socket sender(ip_address::loopback(), false);
    ip_address_with_port address;
    {
        const udp::socket s = pool.acquire(ip_address::loopback());
        address = s.local_address();
        sender.send_to("left over", 9, 0, address);
        ASSERT_TRUE(wait_readable(s, no_timeout));
    }
    udp::socket next = pool.acquire(ip_address::loopback());
    char buffer[16];
    const auto n = next.receive_from(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "left over");
}

TEST(UdpPoolTest, AFailedBindClosesTheNewDescriptor) {
    udp::allocator pool;
    const int before = test_support::open_descriptor_count();
    try {
        pool.acquire(ip_address(192, 0, 2, 1));
        FAIL() << "bound to an address that is not local";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), EADDRNOTAVAIL);
    }
    EXPECT_EQ(test_support::open_descriptor_count(), before);
    EXPECT_EQ(pool.free_count(), 0u);
    EXPECT_EQ(pool.in_use_count(), 0u);
}

TEST(UdpPoolTest, DestroyingThePoolClosesOnlyWhatIsInIt) {
    int free_fd;
    udp::socket out;
    {
        udp::allocator pool;
        udp::socket returned = pool.acquire(ip_address::loopback());
        out = pool.acquire(ip_address::loopback());
        free_fd = returned.descriptor();
        returned = udp::socket();
        ASSERT_EQ(pool.free_count(), 1u);
        EXPECT_TRUE(is_open(free_fd));
    }
    EXPECT_FALSE(is_open(free_fd));
    const int out_fd = out.descriptor();
    EXPECT_TRUE(is_open(out_fd));
    out.send_to("x", 1, 0, out.local_address());
    // The pool is gone: the last copy closes the descriptor itself.
    out = udp::socket();
    EXPECT_FALSE(is_open(out_fd));
}

TEST(UdpPoolTest, ThreadsNeverShareADescriptor) {
    udp::allocator pool;
    std::mutex guard;
    std::set<int> out;
    bool shared = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                udp::socket s = pool.acquire(ip_address::loopback());
                {
                    std::lock_guard<std::mutex> lock(guard);
                    shared = shared || !out.insert(s.descriptor()).second;
                }
                {
                    std::lock_guard<std::mutex> lock(guard);
                    out.erase(s.descriptor());
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(shared);
    EXPECT_EQ(pool.in_use_count(), 0u);
    EXPECT_LE(pool.free_count(), 4u);
}

TEST(UdpPoolTest, BroadcastSocketsMaySendToTheBroadcastAddress) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET, [] {
        xq_test::run_shell("ip link set lo up\n"
                           "ip link add xqv0 type veth peer name xqv1\n"
                           "ip addr add 10.4.0.1/24 broadcast 10.4.0.255 dev xqv0\n"
                           "ip link set xqv0 up\n"
                           "ip link set xqv1 up\n"
                           "ip route add default dev xqv0\n");
        udp::allocator pool;
        const ip_address_with_port everyone(ip_address::broadcast(), port_number(9));
        std::string report;
        try {
            pool.acquire(ip_address::any()).send_to("x", 1, 0, everyone);
            report += "bound sent";
        } catch (const failure& e) {
            report += "bound refused " + std::to_string(e.code());
        }
        report +=
            " broadcast sent " +
            std::to_string(pool.acquire_broadcast(ip_address::any()).send_to("x", 1, 0, everyone));
        return report;
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs a network namespace (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "bound refused 13 broadcast sent 1");
}

TEST(MutexTest, AFailedLockNamesTheReason) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_t m;
    pthread_mutex_init(&m, &attributes);
    pthread_mutexattr_destroy(&attributes);
    {
        zel::mutex::scoped_lock hold(m);
        try {
            zel::mutex::lock(m);
            FAIL() << "locked twice";
        } catch (const zel::mutex_error& e) {
            EXPECT_EQ(std::string(e.what()), "mutex_error : Could not lock mutex : " +
                                                 std::string(std::strerror(EDEADLK)));
        }
    }
    EXPECT_EQ(pthread_mutex_trylock(&m), 0);
    pthread_mutex_unlock(&m);
    pthread_mutex_destroy(&m);
}

} // namespace
