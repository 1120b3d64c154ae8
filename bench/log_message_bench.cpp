// Cost of one server log line that is formatted and stored but not printed: JTAG and memory
// traffic lines, which pass whatever the process-wide level is.

#include "foundation/log/server_log.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void log_stored_line(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    std::uint32_t address = 0x80000000u;
    for (auto _ : state) {
        log_message(0, 1, level, "target::memory", "read 0x%08x -> 0x%08x\n", address,
                    address ^ 0x5a5a5a5au);
        address += 4;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_stored_line)->Arg(7)->Arg(8);

// A line longer than two pieces, so three entries are taken per call.
void log_long_stored_line(benchmark::State& state) {
    for (auto _ : state) {
        log_message(0, 1, 7, "target::jtag", "scan %s\n",
                    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
                    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
                    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_long_stored_line);

// A line below the process-wide level: only the filter runs.
void log_filtered_line(benchmark::State& state) {
    for (auto _ : state) {
        log_message(0, 1, 5, "target::memory", "never shown %d\n", 1);
    }
}
BENCHMARK(log_filtered_line);

} // namespace
