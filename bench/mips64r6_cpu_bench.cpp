// The board's MIPS64 core (an interpreter) running the long variants of the small C programs,
// beside QEMU user mode (`-cpu I6400`, which translates to host code) running the same programs
// in the same run, both byte orders. QEMU is timed as a whole process (start-up included, small
// beside some 100 million instructions) and credited with the instruction count the core
// retired for the program. The core's rate as a share of QEMU's is printed at the end (goal: at
// least 0.05).
//
// The programs are found through XQ_MIPS64_BENCH_PROGRAMS (or --programs=DIR); QEMU through
// XQ_QEMU_MIPS64 / XQ_QEMU_MIPS64EL.

#include "bench/rate_report.h"
#include "testing/mips_board/tests/mips64r6_qemu_trace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using xq_bench::measured_rate;
using xq_bench::rate_keeper;

using namespace xq_testing::mips64_trace;

std::string programs_directory = XQ_MIPS64_BENCH_PROGRAMS;

constexpr const char* program_names[] = {"sort", "crc", "arith", "strings"};

struct program_run {
    std::string path;
    bool big = false;
    // What the core retired for the whole program (filled by its first run).
    std::uint64_t instructions = 0;
    std::string results;
};

std::map<std::string, program_run> programs;

std::string key(const char* name, bool big) {
    return std::string(name) + (big ? "_be" : "_le");
}

void core_run(benchmark::State& state, const char* name, bool big) {
    program_run& program = programs[key(name, big)];
    elf64_image image;
    try {
        image = read_elf64(program.path);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        user_program core(big, image);
        const outcome end = core.run();
        if (end != outcome::exited) {
            state.SkipWithError("the program did not exit on the core");
            return;
        }
        instructions += core.instructions();
        program.instructions = core.instructions();
        program.results = core.results();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(instructions));
}

void qemu_run(benchmark::State& state, const char* name, bool big) {
    program_run& program = programs[key(name, big)];
    if (program.instructions == 0) {
        state.SkipWithError("the core's run comes first (it counts the instructions)");
        return;
    }
    temp_directory directory;
    const std::string results = directory.file("results.bin");
    for (auto _ : state) {
        const child_status status =
            run_qemu(big ? XQ_QEMU_MIPS64 : XQ_QEMU_MIPS64EL, program.path, results);
        if (!status.exited) {
            state.SkipWithError("QEMU did not finish the program");
            return;
        }
    }
    // The same program on both: what they wrote must agree, or the comparison means nothing.
    if (read_file(results) != program.results) {
        state.SkipWithError("QEMU's results differ from the core's");
        return;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * program.instructions));
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        constexpr const char prefix[] = "--programs=";
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0) {
            programs_directory = argv[i] + sizeof prefix - 1;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            --i;
        }
    }
    // Per program: the core first (it counts the instructions), then QEMU, in one run.
    for (const char* name : program_names) {
        for (bool big : {true, false}) {
            const std::string id = key(name, big);
            programs[id] = {programs_directory + "/mips64_" + id, big, 0, {}};
            benchmark::RegisterBenchmark(("core/" + id).c_str(), core_run, name, big)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("qemu/" + id).c_str(), qemu_run, name, big)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-12s %16s %16s %8s\n", "program", "core instr/s", "QEMU instr/s", "share");
    double log_sum = 0;
    int count = 0;
    for (const auto& [id, program] : programs) {
        const double core = measured_rate("core/" + id).value_or(0);
        const double qemu = measured_rate("qemu/" + id).value_or(0);
        if (core <= 0 || qemu <= 0)
            continue;
        std::printf("%-12s %16.0f %16.0f %8.3f\n", id.c_str(), core, qemu, core / qemu);
        log_sum += std::log(core / qemu);
        ++count;
    }
    if (count > 0) {
        const double share = std::exp(log_sum / count);
        std::printf("Core as a share of QEMU (geometric mean): %.3f   goal at least 0.05: %s\n",
                    share, share >= 0.05 ? "met" : "NOT met");
    }
    return 0;
}
