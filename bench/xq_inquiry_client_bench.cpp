// The C++ side of the inquiry rows of bench/target_questions_compare.py: what a status inquiry of
// the halted core costs below XQ, on the XQ-sim the script started, with the board's core already
// halted by the script.
//
//   xq_inquiry_client_bench IDENTIFIER [REPETITIONS]
//     echo_rtt        a loopback TCP round trip to an echo peer in a process of its own (as
//                     XQ-sim is), 16-byte requests answered by 80-byte replies, the sizes of the
//                     inquiry and its reply, TCP_NODELAY on both ends
//     client_inquiry  the protocol client's Inquiry of core 0 of SoC 0 through XQ-sim
//   prints one line per figure, "NAME BEST MEDIAN" in seconds over single calls.
//
//   xq_inquiry_client_bench --relay BOARD_PORT
//     a relay of the socket-TAP protocol that XQ-sim is started against instead of the board: it
//     passes every byte on and times how long the board owes replies, which is the board's own
//     share of a command (the board's work and the loopback to it, as XQ-sim waits for it). It
//     prints "ready PORT"; a line "reset" on its input starts the account again, "report"
//     prints "busy SECONDS requests COUNT bursts COUNT best SECONDS median SECONDS" since then:
//     a burst runs from a request reaching the relay while the board owes nothing until the
//     board owes nothing again, and best and median are those of the bursts' lengths. It ends
//     when its input closes.

#include "bench/child_process.h"
#include "bench/client_timing.h"
#include "bench/loopback_peer.h"
#include "protocol/client/client_interface.h"
#include "protocol/messages/target_selector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const Nail::TargetSelector board_core(0, 0);
// The inquiry: a bare 16-byte header; its reply: the header and 64 bytes of status.
constexpr std::size_t inquiry_request_bytes = 16;
constexpr std::size_t inquiry_reply_bytes = 80;

using xq_bench::listen_on_loopback;
using xq_bench::receive_whole;
using xq_bench::send_whole;

void no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connect_to_loopback(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    no_delay(s);
    return s;
}

client_timing::timing echo_round_trips(int repetitions) {
    xq_bench::raw_peer_process peer(inquiry_request_bytes, inquiry_reply_bytes);
    const int s = connect_to_loopback(peer.port());
    std::array<unsigned char, inquiry_request_bytes> request{};
    std::array<unsigned char, inquiry_reply_bytes> reply{};
    const client_timing::timing timing = client_timing::measure(repetitions, [&] {
        if (!send_whole(s, request.data(), request.size()) ||
            !receive_whole(s, reply.data(), reply.size())) {
            throw std::runtime_error("the echo peer went away");
        }
    });
    close(s);
    return timing;
}

int run(const std::string& identifier, int repetitions) {
    // The echo first, while no connection of this process is open but its own.
    const client_timing::timing echo = echo_round_trips(repetitions);

    const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
    const std::unique_ptr<Nail::IDevice> device = client_timing::open_device(*nail, identifier);
    if (!device) {
        std::fprintf(stderr, "no device for %s\n", identifier.c_str());
        return 1;
    }
    const client_timing::timing inquiry =
        client_timing::measure(repetitions, [&] { (void)device->InquiryTarget(board_core, 0); });
    std::printf("echo_rtt %.9f %.9f\nclient_inquiry %.9f %.9f\n", echo.best, echo.median,
                inquiry.best, inquiry.median);
    return 0;
}

// --- The timing relay -----------------------------------------------------------------------

// Follows the socket-TAP requests (see testing/jtag_chain/chain_server.h) passing to the board,
// to know how many reply bytes the board owes.
class request_reader {
public:
    // Takes the bytes of the request stream; answers the reply bytes of the requests they
    // complete the header of.
    std::size_t take(const unsigned char* data, std::size_t size) {
        std::size_t owed = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            word_ = word_ << 8 | data[i];
            if (++have_ % 4 != 0) {
                continue;
            }
            words_[have_ / 4 - 1] = word_;
            const std::size_t reply = header_done();
            owed += reply;
            completed_ += reply != 0 ? 1 : 0;
        }
        return owed;
    }
    bool partial() const { return have_ != 0 || skip_ != 0; }
    unsigned long long completed() const { return completed_; }

private:
    static std::size_t bytes(std::uint32_t bits) { return (bits + 7) / 8; }

    // The reply bytes of a request whose header is complete (restarting for the next one), or 0.
    std::size_t header_done() {
        const std::uint32_t kind = words_[0];
        const std::size_t words = have_ / 4;
        std::size_t reply = 0;
        if ((kind == 0 || kind == 1) && words == 2) {
            skip_ = bytes(words_[1]);
            reply = 8 + skip_;
        } else if (kind == 2 && words == 3) {
            reply = 4;
        } else if (kind == 4 && words == 3) {
            skip_ = bytes(words_[1]) + bytes(words_[2]);
            reply = 12 + skip_;
        } else if (kind != 0 && kind != 1 && kind != 2 && kind != 4) {
            throw std::runtime_error("an unknown socket-TAP request kind " + std::to_string(kind));
        } else {
            return 0;
        }
        have_ = 0;
        word_ = 0;
        return reply;
    }

    std::array<std::uint32_t, 3> words_{};
    std::size_t have_ = 0;
    std::uint32_t word_ = 0;
    std::size_t skip_ = 0;
    unsigned long long completed_ = 0;
};

int relay(std::uint16_t board_port) {
    using clock_type = std::chrono::steady_clock;
    const int board = connect_to_loopback(board_port);
    std::uint16_t port = 0;
    const int listener = listen_on_loopback(port);
    std::printf("ready %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    const int server = accept(listener, nullptr, nullptr);
    no_delay(server);
    close(listener);

    request_reader requests;
    std::size_t owed = 0;
    bool busy = false;
    clock_type::time_point since{};
    std::vector<clock_type::duration> bursts;
    unsigned long long counted_from = 0;
    std::array<unsigned char, 65536> buffer{};
    std::string line;
    for (;;) {
        pollfd waits[] = {{server, POLLIN, 0}, {board, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(waits, 3, -1) < 0) {
            continue;
        }
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = recv(server, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return 0;
            }
            if (!busy) {
                busy = true;
                since = clock_type::now();
            }
            owed += requests.take(buffer.data(), static_cast<std::size_t>(n));
            if (!send_whole(board, buffer.data(), static_cast<std::size_t>(n))) {
                return 1;
            }
        }
        if ((waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = recv(board, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return 0;
            }
            const auto got = static_cast<std::size_t>(n);
            owed = got > owed ? 0 : owed - got;
            if (busy && owed == 0 && !requests.partial()) {
                busy = false;
                bursts.push_back(clock_type::now() - since);
            }
            if (!send_whole(server, buffer.data(), got)) {
                return 1;
            }
        }
        if ((waits[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char c = 0;
            if (read(STDIN_FILENO, &c, 1) <= 0) {
                return 0;
            }
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "reset") {
                bursts.clear();
                counted_from = requests.completed();
            } else if (line == "report") {
                clock_type::duration total{};
                for (const clock_type::duration burst : bursts) {
                    total += burst;
                }
                std::sort(bursts.begin(), bursts.end());
                const auto seconds = [](clock_type::duration d) {
                    return std::chrono::duration<double>(d).count();
                };
                std::printf("busy %.9f requests %llu bursts %zu best %.9f median %.9f\n",
                            seconds(total), requests.completed() - counted_from, bursts.size(),
                            bursts.empty() ? 0.0 : seconds(bursts.front()),
                            bursts.empty() ? 0.0 : seconds(bursts[bursts.size() / 2]));
                std::fflush(stdout);
            }
            line.clear();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--relay") == 0) {
        try {
            return relay(static_cast<std::uint16_t>(std::atoi(argv[2])));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    return client_timing::run_main(argc, argv, 2000, run);
}
