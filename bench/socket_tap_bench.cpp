// Scans per second through the socket TAP against the chain server, beside raw TCP round trips
// that carry the same byte counts, so the cost of the TAP and of the simulated chain shows apart
// from the cost of the loopback round trip itself. Both servers run on threads of this program.

#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"
#include "jtag/tap/socket_tap.h"
#include "testing/jtag_chain/chain_server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The chain of the scans: three TAPs; the scans address the middle one in select mode.
std::shared_ptr<xq_testing::chain_model> bench_chain() {
    return xq_testing::build_chain({
        xq_testing::parse_tap_description("irlen=4,idcode=0x1000a001"),
        xq_testing::parse_tap_description("irlen=5,idcode=0x2000b001"),
        xq_testing::parse_tap_description("irlen=7,idcode=0x3000c003"),
    });
}

// Bytes of a scan request and of its reply for a scan of bits bits on the bench chain (the DR
// string is extended by the two bypass bits).
std::size_t message_bytes(std::size_t bits) {
    return 8 + (bits + 2 + 7) / 8;
}

// Answers every message of a fixed size with as many bytes: a round trip with no work behind it.
class echo_server {
public:
    explicit echo_server(std::size_t message)
        : message_(message), listener_(zel::sockets::ip_address_with_port(
                                 zel::ip_address::loopback(), zel::sockets::port_number(0))),
          thread_([this] { serve(); }) {}
    ~echo_server() { thread_.join(); }

    std::uint16_t port() const { return listener_.local_port().get(); }

private:
    void serve() {
        try {
            zel::sockets::tcp::socket s = listener_.accept().connection;
            s.set_no_delay(true);
            std::vector<std::uint8_t> buffer(message_);
            for (;;) {
                std::size_t have = 0;
                while (have < message_) {
                    have += s.receive(buffer.data() + have, message_ - have);
                }
                s.send_all(buffer.data(), buffer.size());
            }
        } catch (const zel::sockets::error&) {
        }
    }

    std::size_t message_;
    zel::sockets::tcp::listener listener_;
    std::thread thread_;
};

void socket_tap_dr_scan(benchmark::State& state) {
    const auto bits = static_cast<unsigned>(state.range(0));
    xq_testing::chain_server server(bench_chain(), xq_testing::chain_protocol::socket_tap);
    server.start();
    {
        socket_tap tap("127.0.0.1:" + std::to_string(server.port()));
        tap.set_ir_lengths({4, 5, 7});
        std::vector<std::uint32_t> in(scan_data::word_count(bits), 0x5a5a5a5au);
        std::vector<std::uint32_t> out(in.size());
        for (auto _ : state) {
            tap.scan_sequence(1, scan_kind::dr_scan, bits, 1, in.data(), out.data(), true);
            benchmark::DoNotOptimize(out.data());
        }
    }
    server.stop();
    state.SetItemsProcessed(state.iterations());
    state.counters["request_bytes"] = static_cast<double>(message_bytes(bits));
}
BENCHMARK(socket_tap_dr_scan)->UseRealTime()->Arg(32)->Arg(256)->Arg(4096)->Arg(32000);

void raw_tcp_round_trip(benchmark::State& state) {
    const std::size_t bytes = message_bytes(static_cast<std::size_t>(state.range(0)));
    echo_server server(bytes);
    zel::sockets::tcp::socket s = zel::sockets::tcp::connect(
        zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                           zel::sockets::port_number(server.port())),
        3000000);
    s.set_no_delay(true);
    std::vector<std::uint8_t> message(bytes, 0x5a);
    std::vector<std::uint8_t> reply(bytes);
    for (auto _ : state) {
        s.send_all(message.data(), message.size());
        std::size_t have = 0;
        while (have < bytes) {
            have += s.receive(reply.data() + have, bytes - have);
        }
    }
    s = zel::sockets::tcp::socket();
    state.SetItemsProcessed(state.iterations());
    state.counters["request_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(raw_tcp_round_trip)->UseRealTime()->Arg(32)->Arg(256)->Arg(4096)->Arg(32000);

} // namespace
