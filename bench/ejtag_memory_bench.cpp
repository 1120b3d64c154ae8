// Target memory moved per second through the EJTAG transport (the transport, the debug engine
// and the TAP form of the EJTAG register access, as the core creation makes them) over the
// socket TAP, against the simulated MIPS board behind the chain server on a thread of this
// process; beside the physical limit of the same connection, one round trip per 33-bit
// FASTDATA scan.
//
//   memory/read_slow, memory/write_slow  1024 words per transfer through code sequences that
//                                        load and store each word (block transfers)
//   memory/read_fast, memory/write_fast  1024 words per transfer through the fast monitor: the
//                                        core streams the words over FASTDATA
//   fastdata/raw                         bare 33-bit DR scans of FASTDATA through the same TAP
//
// Every figure is a counter in words per second (items), with the scans made per word beside
// it (counted by a TAP wrapper: each IR or DR scan, each combined IR and DR scan). The summary
// after the runs gives each memory rate as a share of the raw rate (goal for the fast path: at
// least 0.8), from the medians when the runs are repeated (--benchmark_repetitions=5).
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target ejtag_memory_bench
//   build/release/bench/ejtag_memory_bench

#include "bench/loopback_peer.h"
#include "cores/access/ejtag/target_comms_ejtag.h"
#include "cores/soc/ejtag_transports.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/probe/settings_manager.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/tests/board_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_bench::measured_rate;
using xq_bench::rate_keeper;

constexpr std::uint32_t transfer_words = 1024;
// Free RAM of the 16 MiB board (no program is loaded), and the fast monitor's place.
constexpr std::uint32_t scratch = 0x80800000u;
constexpr std::uint32_t monitor_address = 0x80F00000u;

constexpr std::uint32_t ir_fastdata = 0x0E;
constexpr unsigned fastdata_bits = 33;

// Counts the scans that reach the TAP below: every IR or DR scan of a sequence, every combined
// IR and DR scan.
class scan_counter : public tap_adaptor {
public:
    using tap_adaptor::tap_adaptor;

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        scans += quantity;
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
    }
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override {
        ++scans;
        tap_adaptor::ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
    }

    std::uint64_t scans = 0;
};

// The board core behind the chain server, the socket TAP to it, and the EJTAG transport over
// that TAP, the core halted. Made once for all figures.
class bench_board {
public:
    bench_board() {
        xq_testing::mips_core_config config;
        config.free_running = false;
        auto device = xq_testing::mips_core::make_tap(config);
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{device});
        server_ = std::make_unique<xq_testing::chain_server>(
            chain_, xq_testing::chain_protocol::socket_tap);
        server_->start();
        socket_ = std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server_->port()));
        socket_->set_ir_lengths({static_cast<std::uint8_t>(xq_testing::ejtag_ir_length)});
        counter_ = std::make_shared<scan_counter>(socket_);

        table_ = ejtag_board::board_table(config);

        settings_.core_entry(0, 0).mips.fast_monitor_address = monitor_address;
        transport_request request;
        request.jtag = counter_;
        request.tap_type = table_.rows[0].tap_type;
        request.table = &table_;
        request.settings = &settings_;
        comms_ = make_ejtag_transport(request);
        if (!comms_ || !comms_->simple_action(0, comms_action::halt)) {
            throw std::runtime_error("the board core does not halt");
        }
    }
    ~bench_board() {
        comms_.reset();
        counter_.reset();
        socket_.reset();
        server_->stop();
    }

    target_comms& comms() { return *comms_; }
    scan_counter& counter() { return *counter_; }
    tap& socket() { return *socket_; }

private:
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::unique_ptr<xq_testing::chain_server> server_;
    std::shared_ptr<socket_tap> socket_;
    std::shared_ptr<scan_counter> counter_;
    tdd::chain_table table_;
    settings_manager settings_;
    std::shared_ptr<target_comms> comms_;
};

bench_board& board() {
    static bench_board the_board;
    return the_board;
}

void transfer(benchmark::State& state, bool write, bool fast) {
    bench_board& b = board();
    std::vector<std::uint32_t> words(transfer_words);
    for (std::uint32_t i = 0; i < transfer_words; ++i) {
        words[i] = 0x9E3779B9u * (i + 1);
    }
    memory::request request(0, zel::make_range32(scratch, 4 * transfer_words),
                            reinterpret_cast<std::uint8_t*>(words.data()), 0);
    const std::uint64_t scans_before = b.counter().scans;
    std::uint64_t moved = 0;
    for (auto _ : state) {
        const bool done =
            write ? b.comms().write(request, false, fast) : b.comms().read(request, fast);
        if (!done) {
            state.SkipWithError("the fast transfer could not be made");
            break;
        }
        moved += transfer_words;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(moved));
    if (moved != 0) {
        state.counters["scans_per_word"] =
            static_cast<double>(b.counter().scans - scans_before) / static_cast<double>(moved);
    }
    if (fast) {
        // The core runs nothing here, but a monitor left in place would be a leftover.
        b.comms().simple_action(0, comms_action::remove_fast_monitor);
    }
}

void BM_read_slow(benchmark::State& state) {
    transfer(state, false, false);
}
void BM_write_slow(benchmark::State& state) {
    transfer(state, true, false);
}
void BM_read_fast(benchmark::State& state) {
    transfer(state, false, true);
}
void BM_write_fast(benchmark::State& state) {
    transfer(state, true, true);
}

// One 33-bit FASTDATA scan per round trip. SPrAcc goes in as 1, so that no access completes
// whatever the core has pending.
void BM_fastdata_raw(benchmark::State& state) {
    tap& t = board().socket();
    const std::uint32_t ir = ir_fastdata;
    std::uint32_t ignored = 0;
    t.scan_sequence(0, scan_kind::ir_scan, xq_testing::ejtag_ir_length, 1, &ir, &ignored, true);
    const std::uint32_t in[2] = {1u, 0u};
    std::uint32_t out[2] = {0, 0};
    std::uint64_t scans = 0;
    for (auto _ : state) {
        t.scan_sequence(0, scan_kind::dr_scan, fastdata_bits, 1, in, out, true);
        ++scans;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(scans));
    state.counters["scans_per_word"] = 1.0;
}

BENCHMARK(BM_fastdata_raw)->Name("fastdata/raw")->UseRealTime();
BENCHMARK(BM_read_slow)->Name("memory/read_slow")->UseRealTime();
BENCHMARK(BM_write_slow)->Name("memory/write_slow")->UseRealTime();
BENCHMARK(BM_read_fast)->Name("memory/read_fast")->UseRealTime();
BENCHMARK(BM_write_fast)->Name("memory/write_fast")->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The fast monitor's loading and removal would interleave with the figures.
    set_log_level(server_log_level::warning);
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto raw = measured_rate("fastdata/raw");
    if (!raw || *raw <= 0) {
        return 0;
    }
    std::printf("\none round trip per 33-bit FASTDATA scan: %.0f words/s\n", *raw);
    for (const char* figure :
         {"memory/read_slow", "memory/write_slow", "memory/read_fast", "memory/write_fast"}) {
        if (const auto rate = measured_rate(figure)) {
            std::printf("%-18s %10.0f words/s, ratio to the round-trip limit %.2f%s\n", figure,
                        *rate, *rate / *raw,
                        std::string(figure).find("fast") != std::string::npos
                            ? " (goal: at least 0.8)"
                            : "");
        }
    }
    return 0;
}
