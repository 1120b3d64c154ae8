#include "foundation/net/wait.h"

#include "foundation/net/socket_error.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/isolated_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zel::sockets;
using zel::ip_address;

// Both ends of a local stream connection.
struct socket_pair {
    socket_pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        a = tcp::socket(details::raw_descriptor(fds[0]));
        b = tcp::socket(details::raw_descriptor(fds[1]));
    }
    tcp::socket a;
    tcp::socket b;
};

// A waitable that names whatever descriptor number it is given.
class numbered : public waitable {
public:
    explicit numbered(int d) : d_(d) {}
    int descriptor() const override { return d_; }

private:
    int d_;
};

void send_byte(socket_base& s, char byte = 'x') {
    s.send_all(&byte, 1);
}

// Fills the socket's send path until nothing more fits, so it is not writable.
void fill(socket_base& s) {
    s.set_non_blocking(true);
    const std::string chunk(65536, 'f');
    try {
        for (;;) {
            s.send_all(chunk.data(), chunk.size());
        }
    } catch (const eagain&) {
    }
    s.set_non_blocking(false);
}

TEST(WaitTest, ALookWithoutTimeReportsQueuedDataOrTimesOut) {
    socket_pair idle;
    socket_pair busy;
    send_byte(busy.b);
    wait_set set;
    set.add(busy.a);
    const auto ready = wait(set, 0);
    EXPECT_EQ(ready.descriptor, busy.a.descriptor());
    EXPECT_EQ(ready.event, wait_event::read);

    wait_set nothing;
    nothing.add(idle.a);
    const auto timed_out = wait(nothing, 0);
    EXPECT_TRUE(timed_out.timed_out());
    EXPECT_EQ(timed_out.descriptor, no_descriptor);
    EXPECT_EQ(timed_out.event, wait_event::read);
}

TEST(WaitTest, ReportsOneReadyDescriptorByListAndRecency) {
    socket_pair first;
    socket_pair second;
    socket_pair writable_only;
    send_byte(first.b);
    send_byte(second.b);
    fill(first.a);
    fill(second.a);

    struct {
        const char* name;
        std::function<void(wait_set&)> fill_set;
        int expected;
        wait_event event;
    } cases[] = {
        {"last added readable wins",
         [&](wait_set& s) {
             s.add(first.a);
             s.add(second.a);
         },
         second.a.descriptor(), wait_event::read},
        {"added the other way round",
         [&](wait_set& s) {
             s.add(second.a);
             s.add(first.a);
         },
         first.a.descriptor(), wait_event::read},
        {"readable beats writable",
         [&](wait_set& s) {
             s.add_write(writable_only.a);
             s.add(first.a);
         },
         first.a.descriptor(), wait_event::read},
        {"one socket in both lists is reported readable",
         [&](wait_set& s) {
             s.add_write(writable_only.b);
             s.add(writable_only.b);
             s.add_write(first.a);
             s.add(first.a);
         },
         first.a.descriptor(), wait_event::read},
        {"writable when nothing is readable",
         [&](wait_set& s) {
             s.add(writable_only.a);
             s.add_write(first.a);
             s.add_write(writable_only.a);
         },
         writable_only.a.descriptor(), wait_event::write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wait_set set;
        c.fill_set(set);
        const auto result = wait(set, no_timeout);
        EXPECT_EQ(result.descriptor, c.expected);
        EXPECT_EQ(result.event, c.event);
    }
}

TEST(WaitTest, OutOfBandDataIsReportedOnTheErrorList) {
    tcp::listener l(ip_address::loopback());
    tcp::socket client(details::create_socket(SOCK_STREAM));
    const sockaddr_in a =
        details::to_system_address(ip_address_with_port(ip_address::loopback(), l.local_port()));
    ASSERT_EQ(::connect(client.descriptor(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    auto server = l.accept().connection;
    socket_pair other;
    wait_set set;
    set.add_error(server);
    set.add_error(other.a);
    EXPECT_TRUE(wait(set, 0).timed_out());
    send_byte(client);
    ASSERT_EQ(::send(client.descriptor(), "!", 1, MSG_OOB), 1);
    const auto result = wait(set, no_timeout);
    EXPECT_EQ(result.descriptor, server.descriptor());
    EXPECT_EQ(result.event, wait_event::error);
}

TEST(WaitTest, AHangUpIsNotAnErrorListEventAndDoesNotEndTheWait) {
    socket_pair gone;
    socket_pair later;
    gone.b = tcp::socket();
    wait_set set;
    set.add_error(gone.a);
    set.add(later.a);
    std::thread sender([&] { send_byte(later.b); });
    const auto result = wait(set, no_timeout);
    sender.join();
    EXPECT_EQ(result.descriptor, later.a.descriptor());
    EXPECT_EQ(result.event, wait_event::read);
    EXPECT_TRUE(wait(set, 1000).descriptor == later.a.descriptor());
}

TEST(WaitTest, AClosedPeerAndAPendingConnectionAreReadable) {
    socket_pair closing;
    closing.b = tcp::socket();
    EXPECT_TRUE(is_readable(closing.a));

    tcp::listener l(ip_address::loopback());
    EXPECT_FALSE(is_readable(l));
    tcp::socket client(details::create_socket(SOCK_STREAM));
    const sockaddr_in a =
        details::to_system_address(ip_address_with_port(ip_address::loopback(), l.local_port()));
    ASSERT_EQ(::connect(client.descriptor(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(wait_readable(l, no_timeout));
}

TEST(WaitTest, AWaitableWithoutDescriptorAddsNothing) {
    const tcp::socket none;
    wait_set set;
    set.add(none);
    set.add_write(none);
    set.add_error(none);
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(wait(set, 0).timed_out());
    EXPECT_FALSE(wait_readable(none, 0));
    try {
        wait(set, no_timeout);
        FAIL() << "waited for ever";
    } catch (const failure& e) {
        EXPECT_EQ(e.code(), 0);
    }
}

TEST(WaitTest, DescriptorZeroIsReportedLikeAnyOther) {
    const auto result = xq_test::run_isolated(0, [] {
        ::close(0);
        socket_pair p;
        wait_set set;
        set.add(p.a);
        send_byte(p.b);
        const auto r = wait(set, 0);
        return std::to_string(p.a.descriptor()) + " " + std::to_string(r.descriptor);
    });
    ASSERT_TRUE(result.permitted) << result.reason;
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "0 0");
}

TEST(WaitTest, DescriptorsAbove1024CanBeWaitedOn) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur <= 1500) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
        if (limit.rlim_cur <= 1500 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            GTEST_SKIP() << "the descriptor limit does not reach 1500";
        }
    }
    socket_pair p;
    const int high = 1500;
    ASSERT_EQ(::dup3(p.a.descriptor(), high, O_CLOEXEC), high);
    const tcp::socket at_high{details::raw_descriptor(high)};
    ASSERT_EQ(::dup3(p.a.descriptor(), 1024, O_CLOEXEC), 1024);
    const tcp::socket at_1024(details::raw_descriptor(1024));

    EXPECT_FALSE(is_readable(at_high));
    send_byte(p.b);
    wait_set set;
    set.add(at_1024);
    set.add(at_high);
    const auto result = wait(set, no_timeout);
    EXPECT_EQ(result.descriptor, high);
    wait_set only_1024;
    only_1024.add(at_1024);
    EXPECT_EQ(wait(only_1024, 0).descriptor, 1024);
}

TEST(WaitTest, ADescriptorThatIsNotOpenFailsTheWait) {
    socket_pair p;
    const numbered closed(1999);
    ASSERT_EQ(::fcntl(1999, F_GETFD), -1);
    send_byte(p.b);
    wait_set set;
    set.add(p.a);
    set.add_write(closed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            wait(set, 0);
            FAIL() << "waited on a closed descriptor";
        } catch (const failure& e) {
            EXPECT_EQ(e.code(), EBADF);
        }
    }
}

std::atomic<int> signals_seen{0};

void count_signal(int) {
    signals_seen.fetch_add(1);
}

// Interrupts the waiting thread with a signal many times while it waits.
TEST(WaitTest, InterruptedWaitsGoOnWithTheTimeLeft) {
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the wait sees the interruption
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    socket_pair idle;
    std::atomic<bool> done{false};
    const pthread_t waiter = ::pthread_self();
    std::thread interrupter([&] {
        while (!done.load()) {
            const int before = signals_seen.load();
            ::pthread_kill(waiter, SIGUSR1);
            while (!done.load() && signals_seen.load() == before) {
                std::this_thread::yield();
            }
        }
    });
    wait_set set;
    set.add(idle.a);
    const std::uint64_t timeout = 100000;
    const auto start = std::chrono::steady_clock::now();
    const auto result = wait(set, timeout);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &old, nullptr);

    EXPECT_TRUE(result.timed_out());
    EXPECT_GT(signals_seen.load(), 1);
    // The time-out result never comes early, however often the wait was interrupted.
    EXPECT_GE(elapsed, std::chrono::microseconds(timeout));
}

class recording_progress : public zel::progress {
public:
    explicit recording_progress(int continue_for = 1000) : continue_for_(continue_for) {}
    bool should_continue() const override { return ++asked_ <= continue_for_; }
    void set_percentage(double percent) override { reported.push_back(percent); }
    void enable_progress(bool) override {}
    std::vector<double> reported;

protected:
    void do_log(int, const std::string&, const std::string&) override {}

private:
    int continue_for_;
    mutable int asked_ = 0;
};

std::vector<double> every_slice() {
    std::vector<double> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(i * 5);
    }
    expected.push_back(100);
    return expected;
}

TEST(WaitWithProgressTest, ReportsEachSliceAndTheEnd) {
    socket_pair idle;
    wait_set set;
    set.add(idle.a);
    recording_progress progress;
    EXPECT_TRUE(wait_with_progress(set, progress, 2000).timed_out());
    EXPECT_EQ(progress.reported, every_slice());
}

TEST(WaitWithProgressTest, StopsWhenAskedOrWhenReady) {
    socket_pair p;
    wait_set set;
    set.add(p.a);
    recording_progress stop_at_once(0);
    EXPECT_TRUE(wait_with_progress(set, stop_at_once, 2000).timed_out());
    EXPECT_EQ(stop_at_once.reported, (std::vector<double>{0, 100}));

    recording_progress stop_after_three(3);
    EXPECT_TRUE(wait_with_progress(set, stop_after_three, 2000).timed_out());
    EXPECT_EQ(stop_after_three.reported, (std::vector<double>{0, 5, 10, 15, 100}));

    send_byte(p.b);
    recording_progress ready;
    const auto result = wait_with_progress(set, ready, no_timeout);
    EXPECT_EQ(result.descriptor, p.a.descriptor());
    EXPECT_EQ(ready.reported, (std::vector<double>{0, 100}));
}

TEST(WaitWithProgressTest, ReportsTheEndAlsoWhenTheWaitFails) {
    const numbered closed(1999);
    ASSERT_EQ(::fcntl(1999, F_GETFD), -1);
    wait_set set;
    set.add(closed);
    recording_progress progress;
    EXPECT_THROW(wait_with_progress(set, progress, 2000), failure);
    EXPECT_EQ(progress.reported, (std::vector<double>{0, 100}));
}

TEST(SignallerTest, StaysReadyOnceSignalled) {
    signaller s;
    EXPECT_FALSE(is_readable(s));
    s.signal();
    s.signal();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(wait_readable(s, no_timeout));
    }
}

TEST(SignallerTest, ClearingDrainsEverySignalSoFar) {
    signaller s;
    s.clear();
    EXPECT_FALSE(is_readable(s));
    // A full pipe included: more than the pipe's buffer is drained in several reads.
    for (const int signals : {1, 3, 200000}) {
        for (int i = 0; i < signals; ++i) {
            s.signal();
        }
        EXPECT_TRUE(is_readable(s));
        s.clear();
        EXPECT_FALSE(is_readable(s)) << signals;
    }
    s.signal();
    EXPECT_TRUE(is_readable(s));
}

TEST(SignallerTest, EndsAWaitInAnotherThread) {
    signaller s;
    socket_pair idle;
    wait_set set;
    set.add(s);
    set.add(idle.a);
    std::thread other([&] { s.signal(); });
    const auto result = wait(set, no_timeout);
    other.join();
    EXPECT_EQ(result.descriptor, s.descriptor());
}

TEST(SignallerTest, SignallingNeverBlocksOnAFullPipe) {
    signaller s;
    for (int i = 0; i < 200000; ++i) {
        s.signal();
    }
    EXPECT_TRUE(is_readable(s));
}

TEST(SignallerTest, ThePipeIsNotInherited) {
    signaller s;
    EXPECT_TRUE(test_support::is_close_on_exec(s.descriptor()));
    EXPECT_FALSE(test_support::open_in_child(s.descriptor()));
}

} // namespace
