#pragma once

// What the loopback benchmarks share: a raw peer that answers fixed-size requests with
// fixed-size replies and nothing behind them (the floor a server's round trip is measured
// against), on a thread or in a process of its own, and the client loop that drives it; with
// the rates of rate_report.h for the summary.

#include "bench/child_process.h"
#include "bench/rate_report.h"
#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"

#include <benchmark/benchmark.h>

#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xq_bench {

inline zel::sockets::ip_address_with_port loopback(std::uint16_t port) {
    return zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                              zel::sockets::port_number(port));
}

inline void receive_exact(zel::sockets::tcp::socket& s, std::uint8_t* data, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        have += s.receive(data + have, size - have);
    }
}

// Serves one connection on the loopback address: each request of a fixed size is answered by
// one reply of a fixed size, with no work behind it. Given a next peer, it first makes one
// exchange of hop bytes with it, as a server that must ask someone else does. Ends when its
// client goes.
class loopback_peer {
public:
    loopback_peer(std::size_t request, std::size_t reply, std::optional<std::uint16_t> next = {},
                  std::size_t hop = 0)
        : request_(request), reply_(reply), next_(next), hop_(hop), listener_(loopback(0)),
          thread_([this] { serve(); }) {}
    ~loopback_peer() { thread_.join(); }
    loopback_peer(const loopback_peer&) = delete;
    loopback_peer& operator=(const loopback_peer&) = delete;

    std::uint16_t port() const { return listener_.local_port().get(); }

private:
    void serve() {
        try {
            zel::sockets::tcp::socket s = listener_.accept().connection;
            s.set_no_delay(true);
            zel::sockets::tcp::socket onward;
            if (next_) {
                onward = zel::sockets::tcp::connect(loopback(*next_), 3000000);
                onward.set_no_delay(true);
            }
            std::vector<std::uint8_t> in(request_);
            std::vector<std::uint8_t> out(reply_, 0x5a);
            std::vector<std::uint8_t> hop(hop_, 0x3c);
            for (;;) {
                receive_exact(s, in.data(), in.size());
                if (next_) {
                    onward.send_all(hop.data(), hop.size());
                    receive_exact(onward, hop.data(), hop.size());
                }
                s.send_all(out.data(), out.size());
            }
        } catch (const zel::sockets::error&) {
        }
    }

    std::size_t request_;
    std::size_t reply_;
    std::optional<std::uint16_t> next_;
    std::size_t hop_;
    zel::sockets::tcp::listener listener_;
    std::thread thread_;
};

// As loopback_peer, in a process of its own (as XQ-sim is), so that each round trip also switches
// between address spaces. The child only makes system calls; it ends when its client goes.
class raw_peer_process {
public:
    raw_peer_process(std::size_t request, std::size_t reply) {
        if (request > max_message || reply > max_message) {
            throw std::invalid_argument("raw peer messages are limited to 4096 bytes");
        }
        listener_ = listen_on_loopback(port_);
        pid_ = fork();
        if (pid_ < 0) {
            throw std::runtime_error("raw peer cannot fork");
        }
        if (pid_ == 0) {
            serve(request, reply);
        }
        close(listener_);
    }
    ~raw_peer_process() {
        // The child ends when the client's connection closes; a child never reached is killed.
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    raw_peer_process(const raw_peer_process&) = delete;
    raw_peer_process& operator=(const raw_peer_process&) = delete;

    std::uint16_t port() const { return port_; }

private:
    static constexpr std::size_t max_message = 4096;

    [[noreturn]] void serve(std::size_t request, std::size_t reply) {
        const int s = accept(listener_, nullptr, nullptr);
        const int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        unsigned char in[max_message];
        unsigned char out[max_message] = {};
        for (;;) {
            if (!receive_whole(s, in, request) || !send_whole(s, out, reply)) {
                _exit(0);
            }
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// Round trips of request bytes out and reply bytes back with the peer on port, one per
// iteration, counted as items.
inline void loopback_round_trips(benchmark::State& state, std::uint16_t port, std::size_t request,
                                 std::size_t reply) {
    zel::sockets::tcp::socket s = zel::sockets::tcp::connect(loopback(port), 3000000);
    s.set_no_delay(true);
    std::vector<std::uint8_t> message(request, 0xa5);
    std::vector<std::uint8_t> answer(reply);
    for (auto _ : state) {
        s.send_all(message.data(), message.size());
        receive_exact(s, answer.data(), answer.size());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace xq_bench
