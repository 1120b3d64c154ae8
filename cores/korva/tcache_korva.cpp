/*
 * Works out how a core's two caches are laid out, follows whether the MMU and the caches are on,
 * and refreshes cache lines through debug registers and the MCM port. The order matters:
 * discover() settles the sizes first, because set_geometry() yields the set count that
 * read_partitions() divides into sixteenths, and refresh_partition() needs the same geometry to
 * turn a set and a way into RAM and flush addresses. The results stay in the two cache records,
 * which the derived models share along with the flush and force flags.
 */
#include "cores/korva/tcache_korva.h"

#include "cores/framework/memory/accessor.h"
#include "cores/korva/core_memory_map.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/mcm.h"
#include "cores/korva/memory_description.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korva {

namespace {

constexpr std::uint32_t tcache_korva_register_mode = 1;
// Serves twice: divided by the words of a line it is the smallest tag RAM reading take_size()
// accepts, and as a cache size in bytes it is where the tag shift starts from 3.
constexpr std::uint32_t tag_ram_floor = 4096;
constexpr std::uint32_t partition_steps = 16;
// A line is flushed by writing 0 to this base plus the line size times the line's index.
constexpr std::uint32_t dcache_flush_window = 0x04400000u;
constexpr std::uint32_t icache_flush_window = 0x04500000u;
constexpr std::uint32_t dcache_line_unit = 8;
constexpr std::uint32_t icache_line_unit = 12;

// Locked lines outside these ranges are left alone.
bool reloadable(std::uint32_t address) {
    // Both halves of the address space leave out their first 128 MiB, and the upper half its last
    // 64 KiB as well: 0x87FFFFFF is refused, 0x88000000 accepted.
    return (address >= 0x08000000u && address <= 0x7FFFFFFFu) ||
           (address >= 0x88000000u && address <= 0xFFFEFFFFu);
}

} // namespace

// smallest_ram_ is computed from words_per_line_, so that member must stay declared before it.
// With 32-byte lines there are 8 words and the floor is 4096 / 8 = 512. The thread count is capped
// at 4, the length of the partition arrays.
tcache_korva::tcache_korva(korva_debug_port& port, const memory_description& description,
                           mcm& mcm_port, core_memory_map& core_memory, std::uint8_t thread_count,
                           int log_soc, int log_core)
    : port_(port), description_(description), mcm_(mcm_port), core_memory_(core_memory),
      line_size_(description.line_size), ways_(description.cache_ways),
      words_per_line_(description.line_size / 4),
      smallest_ram_(words_per_line_ == 0 ? 0 : tag_ram_floor / words_per_line_),
      thread_count_(std::min<std::uint8_t>(thread_count, 4)), log_soc_(log_soc),
      log_core_(log_core) {
    // read_partitions() tells the data cache from the instruction cache by line_unit, so the two
    // records must not share one.
    dcache_.flush_base = dcache_flush_window;
    dcache_.line_unit = dcache_line_unit;
    dcache_.tag_unit = 10;
    dcache_.lock_unit = 11;
    icache_.flush_base = icache_flush_window;
    icache_.line_unit = icache_line_unit;
    icache_.tag_unit = 14;
    icache_.lock_unit = 15;
}

tcache_korva::~tcache_korva() = default;

// The pattern is laid down low byte first (AD DE AD DE) and counted from the start of the buffer,
// not from the target address. A length that is no multiple of 4 ends inside a word.
void tcache_korva::fill_dead(std::uint8_t* bytes, std::uint32_t length) {
    constexpr std::uint32_t dead_word = 0xDEADDEADu;
    for (std::uint32_t k = 0; k < length; ++k) {
        bytes[k] = static_cast<std::uint8_t>(dead_word >> (8 * (k & 3u)));
    }
}

bool tcache_korva::access_locked_lines(memory::request& r, bool read) {
    if (read) {
        // An end of 0 stands for the top of the 32-bit space: a range from 0xFFFFFFF0 to 0 is 16
        // bytes long.
        const std::uint64_t end = r.range.end == 0 ? 0x100000000ull : r.range.end & 0xFFFFFFFFu;
        const std::uint64_t start = r.range.start & 0xFFFFFFFFu;
        fill_dead(r.buffer, static_cast<std::uint32_t>(end > start ? end - start : 0));
    }
    return true;
}

void tcache_korva::set_geometry(cache_record& cache, std::uint32_t size, bool data) {
    cache.size = size;
    cache.flush_base = data ? dcache_flush_window : icache_flush_window;
    cache.line_unit = data ? dcache_line_unit : icache_line_unit;
    cache.tag_unit = data ? 10 : 14;
    cache.lock_unit = data ? 11 : 15;
    // A missing cache still counts as known, so discover_size() does not ask for it again. Its 0
    // sets make read_partitions() and refresh_partition() stop before they touch the hardware.
    if (size == 0 || line_size_ == 0 || ways_ == 0) {
        cache.size = 0;
        cache.sets = 0;
        cache.tag_shift = 0;
        cache.size_known = true;
        return;
    }
    cache.sets = size / line_size_ / ways_;
    // The shift grows by one for each doubling above 4096 bytes. A 16 KiB cache with 32-byte lines
    // and 4 ways has 128 sets, two halvings and a shift of 5.
    std::uint32_t halvings = 0;
    for (std::uint32_t s = size; s > tag_ram_floor; s >>= 1) {
        ++halvings;
    }
    cache.tag_shift = 3 + halvings;
    cache.size_known = true;
}

// False means postponed. A failed measurement returns true but leaves size_known unset, so the
// other cache is still handled and a later discover_size() tries this one again.
bool tcache_korva::take_size(cache_record& cache, std::uint32_t given, bool data) {
    if (given != size_unknown) {
        set_geometry(cache, given, data);
        return true;
    }
    // Without an execution model no thread is taken to be running, and the measurement goes ahead.
    if (execution_ != nullptr && !execution_->all_stopped()) {
        log_message(log_soc_, log_core_, server_log_level::warning, "discover_size",
                    "Cannot discover cache sizes when thread(s) are running, postpone discover\n");
        return false;
    }
    std::uint32_t measured = 0;
    bool rom = false;
    if (!core_memory_.measure_unit_size(measured, data ? 10 : 14, rom) || measured == 0 ||
        measured < smallest_ram_) {
        log_message(log_soc_, log_core_, server_log_level::warning, "discover_size",
                    data ? "Unable to identify D Cache size\n"
                         : "Unable to identify I Cache size\n");
        return true;
    }
    // The product is formed in 64 bits and capped, so that a large reading cannot wrap to a small
    // size.
    const std::uint64_t size = static_cast<std::uint64_t>(measured) * words_per_line_;
    set_geometry(cache, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)),
                 data);
    log_message(log_soc_, log_core_, server_log_level::info, "discover_size",
                data ? "      Dcache size (Discovered) = %dK\n"
                     : "      Icache size (Discovered) = %dK\n",
                static_cast<int>(cache.size / 1024));
    return true;
}

bool tcache_korva::discover_size() {
    if (sizes_known_) {
        return true;
    }
    // A cache that is already sized is skipped, so a retry after a postponement measures just what
    // is still open.
    if (!icache_.size_known && !take_size(icache_, description_.icache_size, false)) {
        return false;
    }
    if (!dcache_.size_known) {
        if (description_.dcache_size != size_unknown) {
            log_message(log_soc_, log_core_, server_log_level::info, "discover_size",
                        "      Icache size  = %dK\n",
                        static_cast<int>(description_.icache_size / 1024));
            log_message(log_soc_, log_core_, server_log_level::info, "discover_size",
                        "      Dcache size  = %dK\n",
                        static_cast<int>(description_.dcache_size / 1024));
        }
        if (!take_size(dcache_, description_.dcache_size, true)) {
            return false;
        }
    }
    sizes_known_ = icache_.size_known && dcache_.size_known;
    return true;
}

void tcache_korva::set_flush(bool raise_all, bool force) {
    if (raise_all) {
        std::fill(std::begin(flush_), std::end(flush_), true);
    }
    force_ = force;
}

bool tcache_korva::mmu_enabled() {
    std::uint32_t value = 0;
    // A failed read is reported as MMU off, which makes discover() mark both caches disabled.
    if (!port_.read_register(cache_register::mmu_control, value, tcache_korva_register_mode, 0)) {
        return false;
    }
    return (value & 7u) != 0;
}

bool tcache_korva::discover() {
    if (!discover_size()) {
        return false;
    }
    // Clearing mmu_reported_ here makes the next switch to MMU on raise the flush flags again.
    if (!mmu_enabled()) {
        dcache_.enabled = false;
        icache_.enabled = false;
        mmu_reported_ = false;
        return false;
    }
    // Runs once for each time the MMU is found on after being off; later calls leave the flags as
    // they stand.
    if (!mmu_reported_) {
        mmu_reported_ = true;
        log_message(log_soc_, log_core_, server_log_level::info, "discover",
                    "  MMU turned on - Force Flushing of Caches on Resume\n");
        std::fill(std::begin(flush_), std::end(flush_), true);
        force_ = true;
    }
    // The seen flag makes the first sighting special: the partitions are read then, and later
    // calls return early until the flag is cleared. A failed enable read counts as not enabled.
    const auto look = [this](cache_record& cache, bool& seen, std::uint32_t enable_register,
                             const char* text) {
        const bool was_seen = seen;
        std::uint32_t value = 0;
        if (port_.read_register(enable_register, value, tcache_korva_register_mode, 0) &&
            value != 0) {
            seen = true;
        }
        if (was_seen) {
            return;
        }
        if (!seen) {
            cache.enabled = false;
            return;
        }
        log_message(log_soc_, log_core_, server_log_level::info, "discover", "%s", text);
        cache.enabled = true;
        for (std::uint16_t t = 0; t < thread_count_; ++t) {
            read_partitions(cache, t);
        }
    };
    look(dcache_, dcache_seen_, cache_register::dcache_enable,
         "    DCache Enabled reading partition information\n");
    look(icache_, icache_seen_, cache_register::icache_enable,
         "    ICache Enabled reading partition information\n");
    return icache_seen_;
}

// Partitions are sixteenths of the sets: a cache of fewer than 16 sets has none (its mask would
// cover every set index there is).
bool tcache_korva::read_partitions(cache_record& cache, std::uint16_t thread) {
    // The partition arrays hold four entries, so the fixed bound applies whatever the core's
    // thread count is.
    if (thread >= 4 || thread >= thread_count_) {
        return false;
    }
    const std::uint32_t unit = cache.sets / partition_steps;
    if (unit == 0) {
        return false;
    }
    // The threads' registers are 8 bytes apart: thread 2 of the data cache reads 0x04830210.
    const std::uint32_t address =
        (cache.line_unit == dcache_line_unit ? cache_register::dcache_partitions
                                             : cache_register::icache_partitions) +
        8u * thread;
    std::uint32_t v = 0;
    if (!port_.read_register(address, v, tcache_korva_register_mode, thread)) {
        return false;
    }
    // With 128 sets a unit is 8. A value of 0x02030107 then gives a local offset of 24 and mask of
    // 63, and a global offset of 16 and mask of 15.
    cache.local[thread].offset = static_cast<std::uint16_t>(unit * (v >> 16 & 15u));
    cache.local[thread].mask = static_cast<std::uint16_t>((unit - 1) | unit * (v & 15u));
    cache.global[thread].offset = static_cast<std::uint16_t>(unit * (v >> 24 & 15u));
    cache.global[thread].mask = static_cast<std::uint16_t>((unit - 1) | unit * (v >> 8 & 15u));
    return true;
}

bool tcache_korva::refresh_partition(cache_record& cache, const partition& part,
                                     std::uint16_t thread) {
    if (cache.sets == 0 || words_per_line_ == 0) {
        return true;
    }
    // Widened before the addition, so a mask of 0xFFFF gives 65536 sets and not 0.
    const std::uint32_t count = static_cast<std::uint32_t>(part.mask) + 1;
    // The claim comes before the first RAM access and is held for the whole walk.
    scoped_claim hold{mcm_, mcm_.claim(thread), thread};
    if (!hold.claimed) {
        return false;
    }
    // There is one lock word for a set, with one bit for each way, so a single read serves the
    // loop over the ways.
    std::vector<std::uint32_t> locks(count);
    if (!mcm_.read(locks.data(), count, 4u * part.offset, cache.lock_unit, thread)) {
        return false;
    }
    std::vector<std::uint32_t> line(words_per_line_);
    for (std::uint32_t w = 0; w < ways_; ++w) {
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint32_t index = part.offset + s + w * cache.sets;
            std::uint32_t tag = 0;
            if (!mcm_.read(&tag, 1, 4u * index, cache.tag_unit, thread)) {
                return false;
            }
            // A clear bit 0 marks a line that holds nothing, so there is nothing to refresh.
            if ((tag & 1u) == 0) {
                continue;
            }
            if ((locks[s] >> w & 1u) != 0) {
                const std::uint32_t address = (line_size_ * 4) * s | (tag & ~7u) << cache.tag_shift;
                if (!reloadable(address)) {
                    continue;
                }
                // The whole line is fetched before the line RAM is written, so a failed read
                // leaves the cached line as it was.
                for (std::uint32_t k = 0; k < words_per_line_; ++k) {
                    if (!port_.read_register(address + 4 * k, line[k], tcache_korva_register_mode,
                                             thread)) {
                        return false;
                    }
                }
                if (!writeToCacheLineMem(line.data(), words_per_line_, words_per_line_ * index,
                                         cache.line_unit, thread)) {
                    return false;
                }
            } else if (!port_.write_register(cache.flush_base + line_size_ * index, 0,
                                             tcache_korva_register_mode, thread)) {
                return false;
            }
        }
    }
    return true;
}

// Works in up to three steps: an odd first word, a run of whole pairs, and a last single word.
// Four words at index 5 go out as a pair at word 4, a pair at 6 and a pair at 8; words 4 and 9 are
// read first and written back unchanged.
bool tcache_korva::writeToCacheLineMem(const std::uint32_t* words, std::uint32_t count,
                                       std::uint32_t word_index, std::uint32_t unit,
                                       std::uint16_t thread) {
    // Must come before the odd-start step, which reads words[0].
    if (count == 0) {
        std::printf("writeToCacheLineMem() numWords = 0");
        return true;
    }
    if (unit != dcache_line_unit && unit != icache_line_unit) {
        std::printf("writeToCacheLineMem() called for none CacheLineMem unit!");
    }
    std::uint32_t index = word_index;
    std::uint32_t done = 0;
    if ((index & 1u) != 0) {
        std::uint32_t pair[2] = {0, words[0]};
        if (!mcm_.read(&pair[0], 1, 4u * (index - 1), unit, thread) ||
            !mcm_.write(pair, 2, 4u * (index - 1), unit, thread)) {
            return false;
        }
        ++done;
        ++index;
    }
    // Rounded down to an even count; the word this may leave over goes to the last step.
    const std::uint32_t even = (count - done) & ~1u;
    if (even > 0) {
        if (!mcm_.write(words + done, even, 4u * index, unit, thread)) {
            return false;
        }
        done += even;
        index += even;
    }
    // The index is even here, because the first step evened it and the run keeps it even. The
    // neighbour to preserve is therefore the word after.
    if (done < count) {
        if ((index & 1u) != 0) {
            std::printf("wordindex should be 64bit aligned");
        }
        std::uint32_t pair[2] = {words[done], 0};
        if (!mcm_.read(&pair[1], 1, 4u * (index + 1), unit, thread) ||
            !mcm_.write(pair, 2, 4u * index, unit, thread)) {
            return false;
        }
    }
    return true;
}

} // namespace korva
