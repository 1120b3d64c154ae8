// Processor accesses served per second through the simulated MIPS board's socket-TAP front end,
// beside raw loopback round trips of the same sizes, so the board's own cost shows apart from
// the cost of the round trip.
//
//   pracc/board  the board (one MIPS32 core, in debug mode at the probe's vector) behind the
//                chain server on a thread of this process; each access is one combined IR and
//                DR request on the ALL register: it captures Control (PrAcc set), Data and the
//                fetch's Address, and writes the instruction and Control with PrAcc clear. The
//                core runs a loop of fourteen NOPs and a branch back (with its delay slot) fed
//                this way, so every access is an instruction fetch from dmseg.
//   pracc/raw    25-byte requests answered by 25-byte replies from a peer thread with no work
//                behind them: the same bytes on the wire.
//
// Every figure is a counter in items per second; the summary after the runs gives the board's
// rate as a share of the raw one (goal: at least 0.8), from the medians when the runs are
// repeated (--benchmark_repetitions=5).
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target mips_board_access_bench
//   build/release/bench/mips_board_access_bench

#include "bench/loopback_peer.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/mips_core.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using xq_testing::chain_model;
using xq_testing::chain_protocol;
using xq_testing::chain_server;
using xq_testing::mips_core;
using xq_testing::mips_core_config;
namespace control = xq_testing::ejtag_control;

// The socket-TAP combined request: kind 4, the IR and DR bit counts, then the bits; the reply
// carries a status word, the two counts and the captured bits.
constexpr std::uint32_t kind_ir_dr_scan = 4;
constexpr std::uint32_t kind_dr_scan = 1;
constexpr std::uint32_t kind_ir_scan = 0;
constexpr std::uint32_t ir_bits = 5;
constexpr std::uint32_t all_bits = 96;
constexpr std::size_t access_request_bytes = 12 + 1 + all_bits / 8;
constexpr std::size_t access_reply_bytes = access_request_bytes;

constexpr std::uint32_t probe_vector = 0xFF200200u;
constexpr std::uint32_t nop = 0x00000000u;
// beq zero,zero back to the vector from the fifteenth word: (0 - (56 + 4)) / 4 = -15.
constexpr std::uint32_t branch_to_vector = 0x1000FFF1u;
constexpr std::uint32_t loop_words = 16;

constexpr std::uint32_t ir_control = 0x0A;
constexpr std::uint32_t ir_all = 0x0B;

using xq_bench::measured_rate;
using xq_bench::rate_keeper;

// --- Sockets ---------------------------------------------------------------------------------

int connect_to(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        throw std::runtime_error("cannot connect to the loopback port " + std::to_string(port));
    }
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

bool send_all(int s, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_all(int s, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(s, data, size, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// --- The board's side ------------------------------------------------------------------------

void put_word(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// One scan request (IR, or DR of 32 bits) and its reply.
std::uint32_t scan(int s, std::uint32_t kind, std::uint32_t bits, std::uint32_t value) {
    std::vector<std::uint8_t> request;
    put_word(request, kind);
    put_word(request, bits);
    const std::size_t bytes = (bits + 7) / 8;
    for (std::size_t i = 0; i < bytes; ++i) {
        request.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t> reply(8 + bytes);
    if (!send_all(s, request.data(), request.size()) ||
        !receive_all(s, reply.data(), reply.size())) {
        throw std::runtime_error("the chain server went away");
    }
    std::uint32_t out = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        out |= std::uint32_t{reply[8 + i]} << (8 * i);
    }
    return out;
}

void BM_pracc_board(benchmark::State& state) {
    mips_core_config config;
    config.free_running = false;
    auto tap = mips_core::make_tap(config);
    auto chain =
        std::make_shared<chain_model>(std::vector<std::shared_ptr<xq_testing::device>>{tap});
    chain_server server(chain, chain_protocol::socket_tap);
    server.start();
    const int s = connect_to(server.port());

    // Into debug mode at the probe's vector: EjtagBrk with ProbEn and ProbTrap.
    scan(s, kind_ir_scan, ir_bits, ir_control);
    scan(s, kind_dr_scan, 32, control::ejtag_brk | control::prob_en | control::prob_trap);

    // The requests of the loop, one per word: ALL with the instruction in Data and Control
    // clearing PrAcc (Address is read only).
    std::vector<std::vector<std::uint8_t>> requests;
    for (std::uint32_t i = 0; i < loop_words; ++i) {
        std::vector<std::uint8_t> r;
        put_word(r, kind_ir_dr_scan);
        put_word(r, ir_bits);
        put_word(r, all_bits);
        r.push_back(static_cast<std::uint8_t>(ir_all));
        put_le32(r, control::prob_en | control::prob_trap);
        put_le32(r, i == loop_words - 2 ? branch_to_vector : nop);
        put_le32(r, 0);
        requests.push_back(std::move(r));
    }
    std::array<std::uint8_t, access_reply_bytes> reply{};
    std::uint64_t served = 0;
    std::uint32_t next = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t>& r = requests[next];
        if (!send_all(s, r.data(), r.size()) || !receive_all(s, reply.data(), reply.size())) {
            state.SkipWithError("the chain server went away");
            break;
        }
        const std::uint32_t captured_control = le32(reply.data() + 13);
        const std::uint32_t captured_address = le32(reply.data() + 13 + 8);
        if ((captured_control & control::pracc) == 0 ||
            captured_address != probe_vector + 4 * next) {
            state.SkipWithError("the core did not fetch where the loop leads");
            break;
        }
        ++served;
        next = (next + 1) % loop_words;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(served));
    ::close(s);
    server.stop();
}

void BM_pracc_raw(benchmark::State& state) {
    xq_bench::loopback_peer peer(access_request_bytes, access_reply_bytes);
    xq_bench::loopback_round_trips(state, peer.port(), access_request_bytes, access_reply_bytes);
}

BENCHMARK(BM_pracc_board)->Name("pracc/board")->UseRealTime();
BENCHMARK(BM_pracc_raw)->Name("pracc/raw")->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto board = measured_rate("pracc/board");
    const auto raw = measured_rate("pracc/raw");
    if (board && raw && *raw > 0) {
        std::printf("\nprocessor accesses through the socket TAP: %.0f/s, raw round trips of the "
                    "same sizes: %.0f/s, ratio %.2f (goal: at least 0.8)\n",
                    *board, *raw, *board / *raw);
    }
    return 0;
}
