#pragma once

// The control commands that a MIPS processor sends to its simulator, and the run states the
// simulator answers with.

#include <cstdint>

namespace mips_sim_command {
constexpr std::uint32_t halt = 5;
constexpr std::uint32_t single_step = 6;
constexpr std::uint32_t run = 7;
// Words: status, run state, detail.
constexpr std::uint32_t run_state = 8;
// Words: memory resource, start (low half), length, [start (high half)].
constexpr std::uint32_t cache_sync = 11;
// Words: status / address (low half), line size, operation, count, flags, [address (high half)].
constexpr std::uint32_t cache_operation = 12;
// 256 words: the thread contexts, ending at the first all-ones word.
constexpr std::uint32_t thread_contexts = 13;
constexpr std::uint32_t active_thread_context = 14;
// Words: insert, type, address (low half), [address (high half)].
constexpr std::uint32_t remote_breakpoint = 16;
// One word, non-zero while the thread shows the flag.
constexpr std::uint32_t thread_status_flag = 17;
// Three zero words: the debug exception the simulator stopped at is taken as a software break.
constexpr std::uint32_t debug_exception_break = 19;
} // namespace mips_sim_command

namespace mips_run_state {
constexpr std::uint32_t not_running = 1;
constexpr std::uint32_t running = 2;
constexpr std::uint32_t halted = 3;
constexpr std::uint32_t steps_done = 4;
constexpr std::uint32_t exited = 5;
constexpr std::uint32_t breakpoint = 6;
constexpr std::uint32_t user_breakpoint = 7;
constexpr std::uint32_t exception = 8;
constexpr std::uint32_t in_reset = 11;
// Flags beside the state.
constexpr std::uint32_t flag_a = 0x100;
constexpr std::uint32_t flag_b = 0x200;
// The processor's own mark for a thread it resumed and has not yet seen stop.
constexpr std::uint32_t resumed = 254;
} // namespace mips_run_state
