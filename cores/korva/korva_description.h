#pragma once

// What the Korva target models read of their core's description: the debug port's options, the
// register interlocks, the threads and their capability codes, the register counts and the
// register base. Built from the chain table's Korva descriptor; tests fill one directly.

#include <cstdint>
#include <vector>

namespace tdd {
class korva_core;
} // namespace tdd

namespace korva {

// Capability codes of a thread.
namespace thread_code {
constexpr std::uint32_t dsp = 0;
constexpr std::uint32_t pyrn = 9;
constexpr std::uint32_t general = 12;
constexpr std::uint32_t none = 0x99;
} // namespace thread_code

constexpr unsigned max_threads = 4;

struct description {
    // Core kind (1 to 5 for the Korva family).
    std::uint32_t kind = 4;
    // The JTAG instruction of the KDBG_DIAG register.
    std::uint32_t kdbg_diag_instruction = 7;
    // Reads through the debug port poll its status again after the command.
    bool port_diagnostics = true;
    // Core registers move under LOCK2 (negotiated with the core), or under the register
    // interlock of the transfer request register.
    bool negotiate_lock2 = false;
    bool use_interlock = false;
    // Trace collection (1: collect).
    std::uint32_t trace_enable = 0;
    std::uint32_t register_base = 0x04800000u;
    // One code per hardware thread.
    std::vector<std::uint32_t> thread_codes{thread_code::general};
    std::uint32_t extended_data_registers = 0;
    std::uint32_t extended_address_registers = 0;
    bool fpu = false;
    std::uint32_t dsp_variant = 0;
    // The cache geometry (bytes; 0xFFFFFFFF where left to be measured) and the core code and
    // data memory size lists of the chain descriptor, for the memory and cache models.
    std::uint32_t icache_size = 0xFFFFFFFFu;
    std::uint32_t dcache_size = 0xFFFFFFFFu;
    std::uint32_t cache_ways = 0;
    std::uint32_t cache_line_size = 0;
    std::vector<std::uint32_t> code_memory_sizes{0xFFFFFFFFu};
    std::vector<std::uint32_t> data_memory_sizes{0xFFFFFFFFu};

    // The threads the core has: the codes that are not "no thread", capped at max_threads.
    unsigned thread_count() const;
    // The code of a thread; none for one the core does not have.
    std::uint32_t code_of(unsigned thread) const;
};

description description_of(const tdd::korva_core& core);

} // namespace korva
