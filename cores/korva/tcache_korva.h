#pragma once

// The base of the cache models of Korva cores on JTAG hardware. When the debugger writes target
// memory the instruction and data caches may hold stale lines, and the threads must not resume
// on them: the base keeps the flush bookkeeping (one flag per thread, a global one and a force
// flag), finds the size, geometry and per-thread partitions of both caches, and refreshes the
// lines of one partition (locked lines reloaded from memory into the line RAM through the MCM
// port, other valid lines flushed). The derived models decide when. Main thread only; the MCM
// claim keeps the core's own MCM use out of the cache RAM accesses.

#include <cstdint>

namespace memory {
struct request;
} // namespace memory

namespace korva {

class core_memory_map;
class execution_korva;
class korva_debug_port;
class mcm;
struct memory_description;

namespace cache_register {
constexpr std::uint32_t mmu_control = 0x04830028u;
constexpr std::uint32_t dcache_enable = 0x04830018u;
constexpr std::uint32_t icache_enable = 0x04830020u;
constexpr std::uint32_t dcache_partitions = 0x04830200u;
constexpr std::uint32_t icache_partitions = 0x04830220u;
constexpr std::uint32_t register_a = 0x04830040u;
constexpr std::uint32_t register_b = 0x04830038u;
} // namespace cache_register

class tcache_korva {
public:
    struct partition {
        std::uint16_t offset = 0;
        std::uint16_t mask = 0;
    };
    struct cache_record {
        bool size_known = false;
        // Bytes; 0 for a core without this cache.
        std::uint32_t size = 0;
        // The way stride, in lines.
        std::uint32_t sets = 0;
        std::uint32_t flush_base = 0;
        std::uint32_t tag_shift = 0;
        std::uint32_t line_unit = 0;
        std::uint32_t tag_unit = 0;
        std::uint32_t lock_unit = 0;
        bool enabled = false;
        partition local[4];
        partition global[4];
    };

    tcache_korva(korva_debug_port& port, const memory_description& description, mcm& mcm_port,
                 core_memory_map& core_memory, std::uint8_t thread_count, int log_soc,
                 int log_core);
    virtual ~tcache_korva();
    tcache_korva(const tcache_korva&) = delete;
    tcache_korva& operator=(const tcache_korva&) = delete;

    void set_execution(execution_korva* execution) noexcept { execution_ = execution; }

    // Sizes first, then (with the MMU on) the caches' enables and partitions. True when the
    // instruction cache is seen enabled.
    virtual bool discover();
    virtual void note_write(const memory::request& r) = 0;
    virtual void pre_resume_flush(std::uint16_t thread) = 0;
    virtual void clear_flush_state() = 0;
    virtual std::uint32_t reserved_query() { return 0; }
    virtual void reserved_hook() {}
    // The locked cache lines as memory (read or write of the request). A core whose cache
    // model has none answers reads with 0xDEADDEAD words (never with whatever the buffer held)
    // and ignores writes.
    virtual bool access_locked_lines(memory::request& r, bool read);
    // A write-back flush of the thread's local or global data-cache partition.
    virtual void flush_thread_cache(std::uint16_t, bool) {}

    // False (postponed) while a thread runs and a size is still to be measured.
    bool discover_size();
    bool mmu_enabled();
    bool read_partitions(cache_record& cache, std::uint16_t thread);
    bool refresh_partition(cache_record& cache, const partition& part, std::uint16_t thread);
    // The line RAMs (units 8 and 12) take aligned pairs of words: a first or last word of odd
    // position is written with its neighbour as it was.
    bool writeToCacheLineMem(const std::uint32_t* words, std::uint32_t count,
                             std::uint32_t word_index, std::uint32_t unit, std::uint16_t thread);

    // Fills length bytes with the 0xDEADDEAD pattern of words that are not there.
    static void fill_dead(std::uint8_t* bytes, std::uint32_t length);

    // Raises every flush flag when raise_all is set; the force flag becomes force.
    void set_flush(bool raise_all, bool force);

    const cache_record& dcache() const noexcept { return dcache_; }
    const cache_record& icache() const noexcept { return icache_; }
    bool sizes_known() const noexcept { return sizes_known_; }
    bool force() const noexcept { return force_; }
    bool flush_owed(unsigned slot) const { return flush_[slot]; }
    std::uint32_t line_size() const noexcept { return line_size_; }
    std::uint32_t ways() const noexcept { return ways_; }

protected:
    // Sets, tag shift, units and flush window of a cache of the given size; a size, line size
    // or way count of 0 leaves the cache without geometry.
    void set_geometry(cache_record& cache, std::uint32_t size, bool data);
    bool take_size(cache_record& cache, std::uint32_t given, bool data);

    // Flush owed to threads 0 to 3, and a global one.
    bool flush_[5] = {};
    execution_korva* execution_ = nullptr;
    korva_debug_port& port_;
    const memory_description& description_;
    mcm& mcm_;
    core_memory_map& core_memory_;
    std::uint32_t register_a_ = cache_register::register_a;
    std::uint32_t register_b_ = cache_register::register_b;
    cache_record dcache_;
    cache_record icache_;
    std::uint32_t line_size_;
    std::uint32_t ways_;
    bool sizes_known_ = false;
    bool icache_seen_ = false;
    bool dcache_seen_ = false;
    bool force_ = false;
    std::uint32_t words_per_line_;
    std::uint32_t smallest_ram_;
    bool mmu_reported_ = false;
    std::uint8_t thread_count_;
    int log_soc_;
    int log_core_;
};

} // namespace korva
