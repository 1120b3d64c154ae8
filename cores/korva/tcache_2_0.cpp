/*
 * Keeps a per-thread mark for owed instruction cache refreshes and gives byte access to locked
 * cache lines. note_write sets the mark and pre_resume_flush acts on it before the thread runs.
 * Locked line requests pass through three steps: access_locked_lines splits the range by cache
 * view and turns it into physical addresses, serve cuts it into pieces within one line, and
 * access_cache_line finds the line and moves whole words through the MCM.
 */
#include "cores/korva/tcache_2_0.h"

#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/mcm.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/basic_accessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korva {

namespace {

constexpr std::uint32_t tcache_2_0_register_mode = 1;
constexpr std::uint32_t dead_word = 0xDEADDEADu;
constexpr std::uint32_t view_offset_mask = 0x00FFFFFFu;
// Serves two purposes: the index of the global mark in flush_, and the upper bound for thread
// numbers, so a thread can never alias the global mark.
constexpr std::uint16_t global_slot = 4;

// Rounds down: 64 gives 6, and both 0 and 1 give 0.
std::uint32_t log2_of(std::uint32_t value) {
    std::uint32_t n = 0;
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

} // namespace

void tcache_2_0::note_write(const memory::request& r) {
    const auto thread = static_cast<std::uint16_t>(r.thread);
    if (thread >= global_slot) {
        return;
    }
    // Without an execution object the thread's state is unknown, so it counts as stopped and the
    // refresh is owed.
    if (execution_ == nullptr || !execution_->is_running(thread)) {
        flush_[thread] = true;
    }
}

void tcache_2_0::pre_resume_flush(std::uint16_t thread) {
    discover();
    if (thread >= global_slot) {
        return;
    }
    // With the cache disabled the mark stays set and the refresh remains owed. After a refresh the
    // mark takes the value of force_, so while that is true the next resume refreshes again.
    if (flush_[thread] && icache_.enabled) {
        refresh_partition(icache_, icache_.local[thread], thread);
        flush_[thread] = force_;
    }
    if (flush_[global_slot] && icache_.enabled) {
        refresh_partition(icache_, icache_.global[thread], thread);
        flush_[global_slot] = force_;
    }
}

void tcache_2_0::clear_flush_state() {
    std::fill(std::begin(flush_), std::end(flush_), false);
    icache_seen_ = false;
    dcache_seen_ = false;
}

// Each thread has its own base register, 8 bytes apart: thread 2 reads base_register + 0x10. The
// low 12 bits are dropped, leaving a 4 KB aligned base.
std::uint32_t tcache_2_0::physical_base(std::uint32_t base_register, std::uint16_t thread) {
    scoped_claim hold{mcm_, mcm_.claim(thread), thread};
    if (!hold.claimed) {
        return 0;
    }
    std::uint32_t value = 0;
    if (!port_.read_register(base_register + 8u * thread, value, tcache_2_0_register_mode,
                             thread)) {
        return 0;
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "read_physical_address",
                "physical_address: 0x%x\n", value);
    return value & ~0xFFFu;
}

bool tcache_2_0::access_cache_line(bool read, cache_record& cache, std::uint32_t a,
                                   std::uint32_t* words, std::uint32_t count,
                                   std::uint32_t word_offset, std::uint16_t thread) {
    if (thread >= global_slot) {
        return false;
    }
    scoped_claim hold{mcm_, mcm_.claim(thread), thread};
    if (!hold.claimed) {
        return false;
    }
    const partition& part = cache.global[thread];
    // The partition confines the set index to its own range. With 64-byte lines, a = 0x1280 gives
    // line number 0x4A; mask 0xF keeps 0xA, and offset 0x20 makes it set 0x2A.
    const std::uint32_t set = ((a >> log2_of(line_size_)) & part.mask) | part.offset;
    std::uint32_t lru = 0;
    if (!mcm_.read(&lru, 1, 4u * set, cache.lock_unit, thread)) {
        return false;
    }
    const std::uint32_t expected = (a >> cache.tag_shift) & ~7u;
    // Each way has one bit in the lru word, and a way whose bit is clear is passed over. The bound
    // of 32 keeps the shift within the word.
    for (std::uint32_t w = 0; w < ways_ && w < 32; ++w) {
        if ((lru >> w & 1u) == 0) {
            continue;
        }
        const std::uint32_t line = set + w * cache.sets;
        std::uint32_t tag = 0;
        if (!mcm_.read(&tag, 1, 4u * line, cache.tag_unit, thread)) {
            return false;
        }
        if ((tag & 1u) == 0 || (tag & expected) != expected) {
            continue;
        }
        const std::uint32_t index = line * words_per_line_ + word_offset;
        if (!read) {
            return writeToCacheLineMem(words, count, index, cache.line_unit, thread);
        }
        if (!mcm_.read(words, count, 4u * index, cache.line_unit, thread)) {
            return false;
        }
        log_message(log_soc_, log_core_, server_log_level::debug, "access_cache_line",
                    "Got: addr 0x%x: %d words, 0x%x, 0x%x, 0x%x...\n", expected,
                    static_cast<int>(count), count > 0 ? words[0] : 0u, count > 1 ? words[1] : 0u,
                    count > 2 ? words[2] : 0u);
        return true;
    }
    // A miss is not an access failure, so the answer stays true.
    if (read) {
        std::fill(words, words + count, dead_word);
    }
    return true;
}

// Pieces never cross a line; a piece that does not cover whole words moves as whole words, the
// partial words of a write taken from memory first.
bool tcache_2_0::serve(bool read, cache_record& cache, std::uint32_t physical, std::uint8_t* bytes,
                       std::uint32_t length, std::uint32_t element_size, std::uint16_t thread) {
    (void)element_size;
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t a = physical + done;
        if (!cache.enabled || line_size_ == 0) {
            if (read) {
                fill_dead(bytes + done, length - done);
            }
            return true;
        }
        const std::uint32_t in_line = a & (line_size_ - 1);
        // The mask requires a power-of-two line size. With 64-byte lines, 6 bytes at 0x103E become
        // 2 bytes at 0x103E (aligned 0x103C, lead 2, one word) and 4 bytes at 0x1040.
        const std::uint32_t piece = std::min(length - done, line_size_ - in_line);
        const std::uint32_t aligned = a & ~3u;
        const std::uint32_t lead = a & 3u;
        const std::uint32_t words_needed = (lead + piece + 3) / 4;
        const bool tail = ((lead + piece) & 3u) != 0;
        std::vector<std::uint32_t> words(words_needed);
        auto* word_bytes = reinterpret_cast<std::uint8_t*>(words.data());
        if (!read) {
            // Edge words must be fetched before the memcpy lays the new bytes over them; fetched
            // later, they would overwrite the caller's data.
            if (lead != 0 &&
                !port_.read_register(aligned, words[0], tcache_2_0_register_mode, thread)) {
                return false;
            }
            if (tail) {
                // A piece cut at a line end stops on a word boundary, so only the last piece can
                // have a tail.
                if (done + piece < length) {
                    std::printf("WE can ONLY have postBytes if we are at the end of the "
                                "transfer!");
                }
                if (!port_.read_register(aligned + 4 * (words_needed - 1), words[words_needed - 1],
                                         tcache_2_0_register_mode, thread)) {
                    return false;
                }
            }
            std::memcpy(word_bytes + lead, bytes + done, piece);
        }
        if (!access_cache_line(read, cache, aligned, words.data(), words_needed,
                               (aligned & (line_size_ - 1)) / 4, thread)) {
            return false;
        }
        if (read) {
            std::memcpy(bytes + done, word_bytes + lead, piece);
        }
        done += piece;
    }
    return true;
}

bool tcache_2_0::access_locked_lines(memory::request& r, bool read) {
    const auto thread = static_cast<std::uint16_t>(r.thread);
    const auto start = static_cast<std::uint32_t>(r.range.start);
    // The end is exclusive, so a range reaching the top of the 32-bit space arrives as 0 and
    // stands for 4 GB.
    const std::uint64_t end = r.range.end == 0 ? 0x100000000ull : r.range.end & 0xFFFFFFFFu;
    const std::uint64_t limit = std::min<std::uint64_t>(end, locked_lines::end);
    std::uint32_t at = start;
    bool ok = true;
    const auto part = [&](std::uint32_t base_register, cache_record& cache,
                          std::uint64_t part_end) {
        const std::uint32_t base = physical_base(base_register, thread);
        const std::uint32_t from = base + (at & view_offset_mask);
        // Masking the last byte rather than the end keeps a boundary end from wrapping to 0:
        // 0x86000000 gives 0xFFFFFF + 1 = 0x1000000.
        const std::uint32_t to =
            base + (static_cast<std::uint32_t>(part_end - 1) & view_offset_mask) + 1;
        if (from > to) {
            std::printf("Invalid address calculation");
        }
        const auto length = static_cast<std::uint32_t>(part_end - at);
        ok = ok && serve(read, cache, from, r.buffer + (at - start), length, r.width, thread);
        // Moving at forward lets a range that crosses the views continue in the data cache. From
        // 0x85FFFFF0 to 0x86000010, the second part starts at buffer + 16. Once a part fails, ok
        // keeps the next from being served.
        at = static_cast<std::uint32_t>(part_end);
    };
    if (at >= locked_lines::icache_view && at < locked_lines::dcache_view) {
        part(locked_lines::icache_base_register, icache_,
             std::min<std::uint64_t>(limit, locked_lines::dcache_view));
    }
    if (at >= locked_lines::dcache_view && at < limit) {
        part(locked_lines::dcache_base_register, dcache_, limit);
    }
    return ok;
}

} // namespace korva
