// Programming PIC32MX flash through XQ-sim, beside the bound that the pause before each NVM
// operation sets (10 ms per operation: the programming sequence waits that long before it unlocks
// the controller, so no host can program faster than 100 operations a second):
//
//   rows_64k   64 KiB written as one flash write at a row boundary of program flash: 128 row
//              programs of 512 bytes, each staged through target RAM
//   words_1k   1 KiB written as one flash write inside a row of a device whose rows are larger
//              (pagesize:65536, 8 KiB rows), so all 256 words are programmed one by one
//
// XQ-sim serves the mips_board program's PIC32MX core over the socket TAP; the protocol client
// configures the flash devices and writes with flash writes (memory type 64). Each iteration
// writes erased flash (a new area), so no erase is timed; the data is read back once at the end.
// Every figure's counter is NVM operations per second; the summary gives the bound over the
// actual time per write (the goal is at least 0.8), from the medians and from the best runs.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_pic32_flash_bench
//   build/release/bench/xq_sim_pic32_flash_bench
// Other XQ-sim and mips_board programs are named with --xq_sim= and --mips_board=.

#include "bench/rate_report.h"
#include "bench/xq_sim_board_peer.h"
#include "protocol/client/client_interface.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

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

std::string xq_sim_path = xq_bench::built_xq_sim();
std::string board_path = xq_bench::built_mips_board();

const Nail::TargetSelector board_core(0, 0);
constexpr std::uint32_t host_order = 0;
constexpr std::uint32_t flash_memory = 64;
constexpr double bound_seconds_per_operation = 0.010;

// Rows: program flash from 0x9D000000, 64 KiB per iteration. Words: a device of its own over
// the upper half of program flash, 1 KiB per iteration.
constexpr std::uint32_t nvmcon = 0xBF80F400u;
constexpr std::uint32_t staging = 0xA0001000u;
constexpr std::uint32_t rows_base = 0x9D000000u;
constexpr std::uint32_t rows_bytes = 64 * 1024;
constexpr std::uint32_t row_bytes = 512;
constexpr std::uint32_t rows_iterations = 3;
constexpr std::uint32_t words_base = 0x9D040000u;
constexpr std::uint32_t words_bytes = 1024;
constexpr std::uint32_t words_iterations = 5;

struct figure {
    const char* name;
    // NVM operations per write.
    std::uint32_t operations;
};
const figure rows_figure{"rows_64k", rows_bytes / row_bytes};
const figure words_figure{"words_1k", words_bytes / 4};

// The mips_board program with a PIC32MX core, XQ-sim serving it, a connected client with the
// core halted and both flash devices configured.
const std::string& present(const std::string& path, const char* what, const char* flag) {
    xq_bench::require_file(path, what, flag);
    return path;
}

class pic32_side {
public:
    pic32_side()
        : peer_(present(xq_sim_path, "XQ-sim", "--xq_sim="),
                present(board_path, "mips_board program", "--mips_board="),
                "mips32,profile=PIC32MX,endian=little",
                "pic32-flash-bench-" + std::to_string(getpid()), "flash-bench"),
          device_(peer_.device()) {
        device_.Suspend({board_core});
        configure("rows", rows_base, words_base - rows_base, "type:pic32mx");
        configure("words", words_base, 0x40000u, "type:pic32mx pagesize:65536");
    }
    pic32_side(const pic32_side&) = delete;
    pic32_side& operator=(const pic32_side&) = delete;

    void flash_write(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_.WriteMemory(board_core, flash_memory, TargetAddress(address, 0), 4,
                            static_cast<std::uint32_t>(words.size()), words.data(), done,
                            host_order, nullptr, std::nullopt);
        if (done != words.size()) {
            throw std::runtime_error("a flash write moved " + std::to_string(done) + " words");
        }
    }
    void write(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_.WriteMemory(board_core, 0, TargetAddress(address, 0), 4,
                            static_cast<std::uint32_t>(words.size()), words.data(), done,
                            host_order, nullptr, std::nullopt);
    }
    std::vector<std::uint32_t> read(std::uint32_t address, std::size_t count) {
        std::vector<std::uint32_t> words(count);
        std::uint32_t done = 0;
        device_.ReadMemory(board_core, 0, TargetAddress(address, 0), 4,
                           static_cast<std::uint32_t>(count), words.data(), done, host_order,
                           nullptr, std::nullopt);
        return words;
    }

private:
    void configure(const std::string& name, std::uint32_t base, std::uint32_t size,
                   const std::string& settings) {
        tsl::flash_device_record record;
        record.name = name;
        record.address = base;
        record.size = size;
        device_.FlashDeviceConfigure(board_core, record, settings);
    }

    xq_bench::xq_sim_board_peer peer_;
    Nail::IDevice& device_;
};

std::vector<std::uint32_t> data_words(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> words(count);
    std::uint32_t x = seed;
    for (std::uint32_t& w : words) {
        x = x * 1664525u + 1013904223u;
        w = x;
    }
    return words;
}

// The board and XQ-sim for one figure; null (the figure skipped with the reason) when they do
// not start.
std::unique_ptr<pic32_side> start_side(benchmark::State& state) {
    try {
        return std::make_unique<pic32_side>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// Writes `bytes` from `base` on, to a new area each iteration, and checks the last area.
void program_flash(benchmark::State& state, const figure& f, std::uint32_t base,
                   std::uint32_t bytes) {
    const std::unique_ptr<pic32_side> side = start_side(state);
    if (!side) {
        return;
    }
    std::uint32_t address = base;
    std::vector<std::uint32_t> data;
    for (auto _ : state) {
        state.PauseTiming();
        data = data_words(bytes / 4, address);
        state.ResumeTiming();
        try {
            side->flash_write(address, data);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        address += bytes;
    }
    if (side->read(address - bytes, data.size()) != data) {
        state.SkipWithError("the flash does not hold what was written");
        return;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f.operations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// What one NVM operation's sequence costs besides the pause, as the client sees it: a word read
// of NVMCON, of RAM for comparison, and one row's bytes written into RAM.
enum class plain_access { register_read, ram_read, row_to_ram };

void plain_accesses(benchmark::State& state, plain_access kind) {
    const std::unique_ptr<pic32_side> side = start_side(state);
    if (!side) {
        return;
    }
    const std::vector<std::uint32_t> row = data_words(row_bytes / 4, 1);
    for (auto _ : state) {
        switch (kind) {
        case plain_access::register_read:
            benchmark::DoNotOptimize(side->read(nvmcon, 1));
            break;
        case plain_access::ram_read:
            benchmark::DoNotOptimize(side->read(staging, 1));
            break;
        case plain_access::row_to_ram:
            side->write(staging, row);
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void register_figures() {
    for (const auto& [name, kind] : {std::pair{"register_read", plain_access::register_read},
                                     std::pair{"ram_read", plain_access::ram_read},
                                     std::pair{"row_to_ram", plain_access::row_to_ram}}) {
        benchmark::RegisterBenchmark(
            name, [kind = kind](benchmark::State& state) { plain_accesses(state, kind); })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(
        rows_figure.name,
        [](benchmark::State& state) { program_flash(state, rows_figure, rows_base, rows_bytes); })
        ->Iterations(rows_iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(words_figure.name,
                                 [](benchmark::State& state) {
                                     program_flash(state, words_figure, words_base, words_bytes);
                                 })
        ->Iterations(words_iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

void print_summary() {
    std::printf(
        "\nBound (%.0f ms per NVM operation) over the actual time per write; goal >= 0.8:\n",
        bound_seconds_per_operation * 1000);
    std::printf("%-10s %10s %12s %12s %8s %8s\n", "figure", "NVM ops", "bound ms", "actual ms",
                "median", "best");
    for (const figure& f : {rows_figure, words_figure}) {
        const std::optional<double> median = xq_bench::measured_rate(f.name);
        const std::optional<double> best = xq_bench::best_rate(f.name);
        if (!median || !best) {
            std::printf("%-10s not measured\n", f.name);
            continue;
        }
        const double bound_ms = f.operations * bound_seconds_per_operation * 1000;
        // The rates are operations per second; bound / actual is the rate over 100 a second.
        const double per_second_bound = 1 / bound_seconds_per_operation;
        std::printf("%-10s %10u %12.0f %12.0f %8.3f %8.3f\n", f.name, f.operations, bound_ms,
                    f.operations / *median * 1000, *median / per_second_bound,
                    *best / per_second_bound);
    }
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!xq_bench::take_path_argument(argv[i], "--xq_sim=", xq_sim_path) &&
            !xq_bench::take_path_argument(argv[i], "--mips_board=", board_path)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    signal(SIGPIPE, SIG_IGN);
    register_figures();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    xq_bench::rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_summary();
    return 0;
}
