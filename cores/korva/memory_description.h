#pragma once

// What the Korva memory and cache models read of their core's description: the cache geometry
// and the sizes of the core code and data memories, each possibly left for the models to
// measure, and the Vantle window setting. Filled from the chain table's Korva descriptor by the
// core; tests fill one directly.

#include <cstdint>
#include <vector>

namespace korva {

// A size the description leaves to be measured.
constexpr std::uint32_t size_unknown = 0xFFFFFFFFu;

struct memory_description {
    // Bytes; size_unknown to be measured.
    std::uint32_t icache_size = size_unknown;
    std::uint32_t dcache_size = size_unknown;
    std::uint32_t cache_ways = 0;
    // Bytes per cache line.
    std::uint32_t line_size = 0;
    // One entry per core code (units 16 on) and data (units 24 on) memory: bits 0-30 the size in
    // KiB, bit 31 set for a ROM. A first entry of size_unknown has the units probed; the list
    // ends at its first entry of 0 or size_unknown.
    std::vector<std::uint32_t> code_sizes{size_unknown};
    std::vector<std::uint32_t> data_sizes{size_unknown};
    // 1: translated Vantle addresses inside core memory keep to the narrower window.
    std::uint32_t vantle_window = 0;
    // 1: core memories move through the MCM port; otherwise through the debug port directly.
    std::uint32_t core_memory_access = 1;
    // 1: the data cache is written back at once after each debugger write.
    std::uint32_t write_back = 0;
    // The debug-register window reads its registers with the port's status polled afterwards.
    bool polled_debug_reads = true;

    // Entries in use of a size list (at most eight).
    static std::size_t entries(const std::vector<std::uint32_t>& sizes);
};

} // namespace korva
