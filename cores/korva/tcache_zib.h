#pragma once

// The cache model of Zib cores on JTAG hardware: it reads its own instruction-cache partition
// layout (in bytes) whenever the cache and MMU mode changes, owes each thread and the global
// partition a flush after a debugger write while the thread is stopped, and flushes through the
// core's instruction-cache line-flush window and the threads' write-back flush registers.
// Main thread only.

#include "cores/korva/tcache_korva.h"

#include <cstdint>
#include <vector>

namespace korva {

namespace zib_register {
constexpr std::uint32_t write_back_flush = 0x04830050u;
constexpr std::uint32_t global_bypass = 0x04830608u;
} // namespace zib_register

class tcache_zib : public tcache_korva {
public:
    struct byte_partition {
        // Bytes; wide enough for the largest partition of a 64 KiB cache.
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    // thread_codes: the core's thread capability codes; the threads end at the first "no
    // thread" code, and there are at most four.
    tcache_zib(korva_debug_port& port, const memory_description& description, mcm& mcm_port,
               core_memory_map& core_memory, const std::vector<std::uint32_t>& thread_codes,
               int log_soc, int log_core);

    bool discover() override;
    void note_write(const memory::request& r) override;
    void pre_resume_flush(std::uint16_t thread) override;
    void clear_flush_state() override;
    void flush_thread_cache(std::uint16_t thread, bool local) override;

    std::uint32_t cache_mmu_mode() const noexcept { return cache_mmu_mode_; }
    std::uint16_t core_threads() const noexcept { return core_threads_; }
    const byte_partition& local_icache(std::uint16_t t) const { return local_icache_[t]; }
    const byte_partition& global_icache(std::uint16_t t) const { return global_icache_[t]; }

private:
    void flush_icache_partition(std::uint16_t thread, bool local);

    byte_partition local_icache_[4];
    byte_partition global_icache_[4];
    std::uint16_t core_threads_ = 0;
    std::uint32_t cache_mmu_mode_ = 0;
};

} // namespace korva
