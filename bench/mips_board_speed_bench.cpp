// The simulated MIPS board's core running free: instructions per second through unicorn_cpu
// (with the hooks the board needs: a block hook for stop requests, budgets and SDBBP addresses,
// and the interrupt hook) beside plain Unicorn running the same code with no hooks, in the same
// run. The board's rate as a share of plain Unicorn's is printed at the end (goal: at least
// 0.5).

#include "bench/rate_report.h"
#include "testing/mips_board/unicorn_cpu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unicorn/unicorn.h>
#include <vector>

namespace {

using xq_bench::measured_rate;
using xq_bench::rate_keeper;

using xq_testing::cpu_byte_order;
using xq_testing::find_cpu_profile;
using xq_testing::stop_reason;
using xq_testing::unicorn_cpu;

// A loop over a 4 KiB buffer: load, add, store, step and wrap the pointer, count down; an
// SDBBP after it. Nine instructions a round, one block.
constexpr std::uint32_t loop_code[] = {
    0x8d6a0000, // lw t2,0(t3)
    0x01485021, // addu t2,t2,t0
    0xad6a0000, // sw t2,0(t3)
    0x256b0004, // addiu t3,t3,4
    0x016c5824, // and t3,t3,t4
    0x016d5825, // or t3,t3,t5
    0x2508ffff, // addiu t0,t0,-1
    0x1500fff8, // bnez t0,loop
    0x00000000, // nop
    0x7000003f, // sdbbp
};
constexpr std::uint32_t rounds = 200000;
constexpr std::uint32_t instructions_per_run = rounds * 9;
constexpr std::uint32_t code_physical = 0x1000;
constexpr std::uint32_t loop_start = 0x80000000 + code_physical;
constexpr std::uint32_t loop_end = loop_start + 9 * 4;
constexpr std::uint32_t buffer = 0x80010000;
constexpr std::uint32_t offset_mask = 0x00000FFC; // keeps the pointer inside the buffer
constexpr std::uint32_t ram_size = 1u << 20;
constexpr int t0 = UC_MIPS_REG_T0, t3 = UC_MIPS_REG_T3, t4 = UC_MIPS_REG_T4, t5 = UC_MIPS_REG_T5;

std::vector<std::uint8_t> code_bytes() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : loop_code) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return bytes;
}

void set_loop_registers(uc_engine* uc) {
    const std::uint32_t values[][2] = {{static_cast<std::uint32_t>(t0), rounds},
                                       {static_cast<std::uint32_t>(t3), buffer},
                                       {static_cast<std::uint32_t>(t4), offset_mask},
                                       {static_cast<std::uint32_t>(t5), buffer}};
    for (const auto& v : values)
        uc_reg_write(uc, static_cast<int>(v[0]), &v[1]);
}

void board_core(benchmark::State& state) {
    unicorn_cpu cpu(find_cpu_profile("24Kf", cpu_byte_order::big));
    cpu.map_ram(0, ram_size);
    const std::vector<std::uint8_t> code = code_bytes();
    cpu.write_physical(code_physical, code.data(), code.size());
    // Debug code has run before (as between every two runs on the board): stepping must not
    // leave anything behind that slows free running.
    struct no_claims : xq_testing::debug_access_handler {
        bool claims(std::uint32_t) override { return false; }
        std::optional<std::uint32_t> load(std::uint32_t, unsigned) override { return 0; }
        bool store(std::uint32_t, unsigned, std::uint32_t) override { return true; }
    } handler;
    cpu.step_debug_instruction(0xFF200200, 0x25080005 /* addiu t0,t0,5 */, handler);
    for (auto _ : state) {
        // t0, t3, t4, t5 as set_loop_registers sets them.
        cpu.set_gpr(8, rounds);
        cpu.set_gpr(11, buffer);
        cpu.set_gpr(12, offset_mask);
        cpu.set_gpr(13, buffer);
        cpu.set_pc(loop_start);
        const xq_testing::run_outcome outcome = cpu.run();
        if (outcome.reason != stop_reason::sdbbp || outcome.pc != loop_end) {
            state.SkipWithError("the loop did not end at its SDBBP");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * instructions_per_run);
}

void plain_unicorn(benchmark::State& state) {
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KF);
    uc_mem_map(uc, 0, ram_size, UC_PROT_ALL);
    const std::vector<std::uint8_t> code = code_bytes();
    uc_mem_write(uc, code_physical, code.data(), code.size());
    for (auto _ : state) {
        set_loop_registers(uc);
        if (uc_emu_start(uc, loop_start, loop_end, 0, 0) != UC_ERR_OK) {
            state.SkipWithError("plain Unicorn failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * instructions_per_run);
    uc_close(uc);
}

} // namespace

int main(int argc, char** argv) {
    // Alternating registrations, so that both see the same machine conditions.
    benchmark::RegisterBenchmark("free_run/board_core", board_core)->UseRealTime();
    benchmark::RegisterBenchmark("free_run/plain_unicorn", plain_unicorn)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double board = measured_rate("free_run/board_core").value_or(0);
    const double plain = measured_rate("free_run/plain_unicorn").value_or(0);
    std::printf("\nInstructions per second: board core %.0f, plain Unicorn %.0f\n", board, plain);
    if (plain > 0) {
        const double ratio = board / plain;
        std::printf("Board core as a share of plain Unicorn: %.3f   goal at least 0.5: %s\n", ratio,
                    ratio >= 0.5 ? "met" : "NOT met");
    }
    return 0;
}
