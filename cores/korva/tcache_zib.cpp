/*
 * Decides which parts of the instruction cache have to be flushed before a thread resumes, and
 * flushes them line by line. note_write() raises a flag for the thread and one for the global
 * partition, and pre_resume_flush() calls discover() first, then pays the flags that are up.
 * discover() takes the cache size from the description instead of measuring it, keeps the
 * partitions in bytes, and raises the flags itself when the MMU mode changes. Data-cache
 * write-back runs apart from the flags, through a register of each thread.
 */
#include "cores/korva/tcache_zib.h"

#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/korva_description.h"
#include "cores/korva/memory_description.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/basic_accessor.h"

#include <algorithm>
#include <cstdio>

namespace korva {

namespace {

constexpr std::uint32_t zib_register_mode = 1;
constexpr std::uint16_t zib_global_slot = 4;
constexpr std::uint32_t zib_icache_flush_window = 0x04500000u;
constexpr std::uint32_t local_flush = 16;
constexpr std::uint32_t global_flush = 24;

// Counts up to the first "none" code and no further than max_threads; codes behind a gap are not
// counted.
std::uint16_t threads_of(const std::vector<std::uint32_t>& codes) {
    std::uint16_t n = 0;
    while (n < codes.size() && n < max_threads && codes[n] != thread_code::none) {
        ++n;
    }
    return n;
}

// 7 gives mode 1, 4 and 6 give mode 2, and the rest give 0, so 5 and 3 count as off.
std::uint32_t mode_of(std::uint32_t value) {
    if ((value & 7u) == 7u) {
        return 1;
    }
    if ((value & 4u) != 0 && (value & 1u) == 0) {
        return 2;
    }
    return 0;
}

} // namespace

// The base caps its own thread count at 4, while core_threads_ keeps the count as found; the
// methods here therefore check slot 4 as well.
tcache_zib::tcache_zib(korva_debug_port& port, const memory_description& description, mcm& mcm_port,
                       core_memory_map& core_memory, const std::vector<std::uint32_t>& thread_codes,
                       int log_soc, int log_core)
    : tcache_korva(port, description, mcm_port, core_memory,
                   static_cast<std::uint8_t>(threads_of(thread_codes)), log_soc, log_core),
      core_threads_(threads_of(thread_codes)) {}

bool tcache_zib::discover() {
    log_message(log_soc_, log_core_, server_log_level::debug, "discover",
                "discover: no_of_threads is %d\n", core_threads_);
    log_message(log_soc_, log_core_, server_log_level::debug, "discover",
                "DCache size: %d Bytes, ICache size %d Bytes\n",
                static_cast<int>(description_.dcache_size),
                static_cast<int>(description_.icache_size));
    std::uint32_t value = 0;
    // A failed read is treated as 0, which is mode 0 and ends with both caches disabled.
    if (!port_.read_register(cache_register::mmu_control, value, zib_register_mode, 0)) {
        std::printf("sys_cache_mmu_config read failed");
        value = 0;
    }
    // The new mode is stored before the return for mode 0, so switching off and on again counts as
    // a change and raises the flags.
    const std::uint32_t previous = cache_mmu_mode_;
    cache_mmu_mode_ = mode_of(value);
    if (cache_mmu_mode_ == 0) {
        icache_.enabled = false;
        dcache_.enabled = false;
        return false;
    }
    const bool changed = cache_mmu_mode_ != previous;
    if (changed) {
        log_message(log_soc_, log_core_, server_log_level::debug, "discover",
                    "MMU mode changed from %d to %d\n", static_cast<int>(previous),
                    static_cast<int>(cache_mmu_mode_));
        std::fill(std::begin(flush_), std::end(flush_), true);
        // The flags raised here are owed once: with force_ false, pre_resume_flush() lowers them
        // after use.
        force_ = false;
    }
    // Taken before the enables are read, so that the first sighting of the cache reads the
    // partitions even in an unchanged mode.
    const bool was_enabled = icache_.enabled;
    if (port_.read_register(cache_register::icache_enable, value, zib_register_mode, 0) &&
        value != 0) {
        icache_.enabled = true;
    }
    if (port_.read_register(cache_register::dcache_enable, value, zib_register_mode, 0) &&
        value != 0) {
        dcache_.enabled = true;
    }
    const std::uint32_t size = description_.icache_size;
    // Without a known size there is no sixteenth to count partitions in.
    if (icache_.enabled && (changed || !was_enabled) && size != size_unknown && size != 0) {
        const std::uint32_t unit = size / 16;
        for (std::uint16_t t = 0; t < core_threads_; ++t) {
            if (!port_.read_register(cache_register::icache_partitions + 8u * t, value,
                                     zib_register_mode, t)) {
                // The remaining threads keep the partitions they had.
                break;
            }
            // The size field counts from 0, so a partition has at least one unit. With 16 KiB a
            // unit is 1024 bytes, and 0x02030107 gives local offset 3072 and size 8192, global
            // offset 2048 and size 2048.
            local_icache_[t] = {(value >> 16 & 15u) * unit, ((value & 15u) + 1) * unit};
            global_icache_[t] = {(value >> 24 & 15u) * unit, ((value >> 8 & 15u) + 1) * unit};
            log_message(log_soc_, log_core_, server_log_level::info, "discover",
                        "thread %d local Icache offset 0x%x, size 0x%x\n", t,
                        local_icache_[t].offset, local_icache_[t].size);
            log_message(log_soc_, log_core_, server_log_level::info, "discover",
                        "thread %d global Icache offset 0x%x, size 0x%x\n", t,
                        global_icache_[t].offset, global_icache_[t].size);
        }
    }
    return icache_.enabled;
}

void tcache_zib::note_write(const memory::request& r) {
    const auto thread = static_cast<std::uint16_t>(r.thread);
    if (thread >= zib_global_slot || thread >= core_threads_) {
        return;
    }
    // A running thread raises no flag here. Without an execution model the thread counts as
    // stopped.
    if (execution_ == nullptr || !execution_->is_running(thread)) {
        flush_[thread] = true;
        flush_[zib_global_slot] = true;
    }
    // Addresses below 0x80000000 go to the local partition, the others to the global one.
    if (description_.write_back == 1) {
        flush_thread_cache(thread, (r.range.start & 0x80000000u) == 0);
    }
}

void tcache_zib::flush_thread_cache(std::uint16_t thread, bool local) {
    if (!dcache_.enabled || thread >= zib_global_slot) {
        return;
    }
    if (!port_.write_register(zib_register::write_back_flush + 8u * thread,
                              local ? local_flush : global_flush, zib_register_mode, thread)) {
        log_message(log_soc_, log_core_, server_log_level::error, "wb_cache_flush",
                    "cache_flush failed\n");
    }
}

// Callers must pass a thread below 4, because the partition is looked up without a check.
void tcache_zib::flush_icache_partition(std::uint16_t thread, bool local) {
    const byte_partition& p = local ? local_icache_[thread] : global_icache_[thread];
    const std::uint32_t size = description_.icache_size;
    if (ways_ == 0 || line_size_ == 0 || size == size_unknown) {
        return;
    }
    // A partition is spread evenly over the ways, so offsets are divided by their number. With 4
    // ways of a 16 KiB cache, offset 3072 and size 8192 cover 0x300 to 0xB00 in each way, which is
    // 64 lines of 32 bytes.
    const std::uint32_t first = (p.offset / ways_ + zib_icache_flush_window) & ~3u;
    const std::uint32_t end = ((p.offset + p.size) / ways_ + zib_icache_flush_window) & ~3u;
    for (std::uint32_t i = 0; i < ways_; ++i) {
        for (std::uint32_t line = first; line < end; line += line_size_) {
            // Ways lie size / ways_ apart in the window, 0x1000 in that example. A failed write is
            // logged and the loop goes on with the next line.
            if (!port_.write_register((size / ways_) * i + line, 0, zib_register_mode, thread)) {
                log_message(log_soc_, log_core_, server_log_level::error, "cache_flush",
                            "cache_flush failed\n");
            }
        }
    }
}

// discover() has to run first: it can raise flags that this same call must then pay, and it
// refreshes the partitions used below.
void tcache_zib::pre_resume_flush(std::uint16_t thread) {
    discover();
    if (!icache_.enabled || thread >= zib_global_slot || thread >= core_threads_) {
        return;
    }
    if (flush_[thread]) {
        log_message(log_soc_, log_core_, server_log_level::debug, "pre_resume_flush",
                    "flush thread %d\n", thread);
        flush_icache_partition(thread, true);
        // Under force the flag stays up, so the next resume flushes again.
        flush_[thread] = force_;
    }
    if (!flush_[zib_global_slot]) {
        return;
    }
    flush_[zib_global_slot] = force_;
    // In mode 2 the global flush depends on bits 8 to 15 of the register: 0x4000 leads to a flush,
    // 0x3F00 does not.
    if (cache_mmu_mode_ == 2) {
        std::uint32_t value = 0;
        if (!port_.read_register(zib_register::global_bypass, value, zib_register_mode, thread)) {
            std::printf("mmcu_global_ebctrl read failed");
            return;
        }
        if ((value >> 8 & 0xFFu) < 0x40u) {
            return;
        }
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "pre_resume_flush",
                "flush global cache for thread %d\n", thread);
    flush_icache_partition(thread, false);
}

// The MMU mode is kept, so the next discover() in the same mode raises no flags. It does read the
// partitions again, since the instruction cache no longer counts as enabled.
void tcache_zib::clear_flush_state() {
    std::fill(std::begin(flush_), std::end(flush_), false);
    icache_.enabled = false;
    dcache_.enabled = false;
    icache_seen_ = false;
    dcache_seen_ = false;
}

} // namespace korva
