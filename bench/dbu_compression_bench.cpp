// The DBU debug monitor's memory writes with the core setting "monitor data compression" on and
// off: 256 KiB of MIPS64r6 program code (the text of Debian's cross-built little-endian
// MIPS64r6 C library) and 256 KiB of random bytes written to the memory of the simulated DBU
// cluster's VP, through the hardware probe's TAP over the simulated QB34 engine, the engine's
// DMXSEG transfers clocking the DBU TAP on the chain. The VP runs the monitor image in debug mode,
// loaded through the exchange.
//
//   write/code_plain, write/code_compressed      the code, compression off and on
//   write/random_plain, write/random_compressed  the random bytes, compression off and on
//
// Every figure counts the 32-bit words the engine moved through the DMXSEG exchange per write
// (dmxseg_words) and the DBU's exchange accesses (one per double-word or word); its rate is
// bytes written per second. The summary gives, for each kind of data, the words moved and the
// wall time with compression as a share of those without (goals: at most 0.6 of the words for
// code, at most 1.1 of the time for random bytes). Each figure is one write unless
// --benchmark_min_time or repetitions ask for more.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target dbu_compression_bench
//   build/release/bench/dbu_compression_bench [--code=<raw little-endian MIPS64 code>]
//
// The cluster is little-endian, as the host: the monitor unpacks a compressed block into memory
// byte for byte, while plain blocks travel as host-order words, so on a big-endian VP the two
// paths would leave different bytes for the same buffer.

#include "bench/rate_report.h"
#include "cores/access/dbu/dbu_monitor.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/log/server_log.h"
#include "testing/qb34_engine/dbu_engine_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_bench::measured_rate;
using xq_bench::rate_keeper;

constexpr std::size_t write_bytes = 256 * 1024;
// The VP's RAM through the cached unmapped segment, past the first 64 KiB.
constexpr std::uint64_t target_physical = 0x10000;
constexpr std::uint64_t target_address = 0xFFFFFFFF80000000ull + target_physical;
constexpr std::uint32_t entry_level_offset = 0x018;

#ifdef XQ_MIPS64_CODE
std::string code_path = XQ_MIPS64_CODE;
#else
std::string code_path;
#endif

// What a figure measured, for the summary.
struct measured {
    double words = 0;
    double seconds = 0;
};
std::map<std::string, measured> results;

// The first write_bytes of a little-endian code image, as host-order words.
std::vector<std::uint32_t> code_words() {
    std::ifstream in(code_path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (bytes.size() < write_bytes) {
        throw std::runtime_error("the code image \"" + code_path + "\" is shorter than 256 KiB");
    }
    std::vector<std::uint32_t> words(write_bytes / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = std::uint32_t{bytes[4 * i + 3]} << 24 | std::uint32_t{bytes[4 * i + 2]} << 16 |
                   std::uint32_t{bytes[4 * i + 1]} << 8 | bytes[4 * i];
    }
    return words;
}

std::vector<std::uint32_t> random_words() {
    std::mt19937 generator(20240229);
    std::vector<std::uint32_t> words(write_bytes / 4);
    for (auto& word : words) {
        word = static_cast<std::uint32_t>(generator());
    }
    return words;
}

// The cluster (little-endian, a 32 KiB DMXSEG, so the monitor's 16 KiB data buffer) behind the
// engine, the monitor loaded and its VP in debug mode. Made once for all figures.
class bench_cluster {
public:
    bench_cluster() : rig_(config()), monitor_(*rig_.access, &rig_.core_settings, 0, 0) {
        monitor_.load(false);
        rig_.regs->assert_dint(true);
        rig_.regs->assert_dint(false);
        // Every read lets the VP run on; the entry code is done once the entry level is 1.
        for (int i = 0; i < 1000; ++i) {
            if (rig_.access->read32(xq_testing::dmxseg_base + entry_level_offset) == 1) {
                return;
            }
        }
        throw std::runtime_error("the monitor did not enter");
    }

    xq_testing::dbu_engine_rig& rig() { return rig_; }
    dbu_monitor& monitor() { return monitor_; }

    bool holds(const std::vector<std::uint32_t>& words) {
        const auto& memory = rig_.cluster().core().cpu().memory();
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::uint64_t value = 0;
            if (!memory.load(target_physical + 4 * i, 4, value) || value != words[i]) {
                return false;
            }
        }
        return true;
    }

private:
    static xq_testing::dbu_cluster_config config() {
        xq_testing::dbu_cluster_config c;
        c.byte_order = xq_testing::cpu_byte_order::little;
        c.dmxseg_size_code = 2;
        return c;
    }

    xq_testing::dbu_engine_rig rig_;
    dbu_monitor monitor_;
};

bench_cluster& cluster() {
    static bench_cluster the_cluster;
    return the_cluster;
}

std::string figure_name(const char* kind, bool compression) {
    return std::string("write/") + kind + (compression ? "_compressed" : "_plain");
}

void write_figure(benchmark::State& state, const char* kind,
                  const std::vector<std::uint32_t>& words, bool code, bool compression) {
    bench_cluster& b = cluster();
    b.rig().core_settings.dbu.monitor_data_compression = compression;
    memory::request request(
        0, zel::make_range(target_address, target_address + write_bytes, TargetAddress::kind_64),
        reinterpret_cast<const std::uint8_t*>(words.data()),
        static_cast<std::uint8_t>(dbu_monitor_type::virtual_memory));
    request.width = 4;
    const std::size_t words_before = b.rig().engine.dmxseg_words();
    const std::size_t accesses_before = b.rig().cluster().accesses();
    std::uint64_t writes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        b.monitor().write(request, code);
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ++writes;
    }
    if (!b.holds(words)) {
        state.SkipWithError("the VP's memory does not hold what was written");
        return;
    }
    const double per_write = 1.0 / static_cast<double>(writes);
    const double moved = static_cast<double>(b.rig().engine.dmxseg_words() - words_before);
    state.SetItemsProcessed(static_cast<std::int64_t>(writes * write_bytes));
    state.counters["dmxseg_words"] = moved * per_write;
    state.counters["accesses"] =
        static_cast<double>(b.rig().cluster().accesses() - accesses_before) * per_write;
    results[figure_name(kind, compression)] = measured{moved * per_write, seconds * per_write};
}

void BM_code(benchmark::State& state, bool compression) {
    static const std::vector<std::uint32_t> words = code_words();
    write_figure(state, "code", words, true, compression);
}

void BM_random(benchmark::State& state, bool compression) {
    static const std::vector<std::uint32_t> words = random_words();
    write_figure(state, "random", words, false, compression);
}

BENCHMARK_CAPTURE(BM_code, plain, false)
    ->Name("write/code_plain")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_code, compressed, true)
    ->Name("write/code_compressed")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_random, plain, false)
    ->Name("write/random_plain")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_random, compressed, true)
    ->Name("write/random_compressed")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void print_ratios(const char* kind, const char* word_goal, const char* time_goal) {
    const std::string plain = figure_name(kind, false);
    const std::string compressed = figure_name(kind, true);
    const auto p = results.find(plain);
    const auto c = results.find(compressed);
    if (p == results.end() || c == results.end() || p->second.words <= 0) {
        return;
    }
    // The time share from the rates (medians over repetitions), else from the single runs.
    const auto plain_rate = measured_rate(plain);
    const auto compressed_rate = measured_rate(compressed);
    const double time_share = plain_rate && compressed_rate && *compressed_rate > 0
                                  ? *plain_rate / *compressed_rate
                                  : c->second.seconds / p->second.seconds;
    std::printf("%-7s words %8.0f -> %8.0f  compressed/plain %.3f%s\n", kind, p->second.words,
                c->second.words, c->second.words / p->second.words, word_goal);
    std::printf("%-7s time  %8.3f -> %8.3f s  compressed/plain %.3f%s\n", kind, p->second.seconds,
                c->second.seconds, time_share, time_goal);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        if (i == 0 || !xq_bench::take_path_argument(argv[i], "--code=", code_path)) {
            kept.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(kept.size());
    benchmark::Initialize(&count, kept.data());
    if (benchmark::ReportUnrecognizedArguments(count, kept.data())) {
        return 1;
    }
    // The monitor's load and the compressed writes log at the warning level.
    set_log_level(server_log_level::error);
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf(
        "\nDMXSEG words moved and wall time per 256 KiB write, compression on beside off\n");
    print_ratios("code", " (goal: at most 0.6)", "");
    print_ratios("random", "", " (goal: at most 1.1)");
    return 0;
}
