#pragma once

// What both EJTAG engines share of the fast monitor: the routine placed in target memory that
// copies words between memory and the EJTAG fast-data area, the cache operations that lock it
// in (and free it from) the instruction cache, the check that it is locked, and the return of
// the words it displaced.

#include "cores/access/ejtag/address_record.h"
#include "cores/mips/code/instruction_buffer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ejtag_mips;

namespace ejtag_fast_monitor {

constexpr std::uint32_t monitor_words = 16;
// The engine's monitor state: none, in memory, locked in the instruction cache.
constexpr std::uint32_t not_loaded = 0;
constexpr std::uint32_t loaded = 1;
constexpr std::uint32_t locked = 2;
// The write routine (memory <- fast data) at the monitor's address, the read routine (fast data
// <- memory) this many bytes after it.
constexpr std::uint32_t read_routine_offset = 32;
// The monitor's range cleaned from the instruction cache before it is loaded.
constexpr std::uint32_t monitor_clean_bytes = 68;

// The two routines: $8 runs from the first address to the end address in $9, $10 holds the
// fast-data area, $11 carries each word; each returns through $31.
void emit_monitor(Mips32InstructionBuffer& code);

// Locks the monitor at `at` in the instruction cache (lock) or frees it from both caches, in
// one sequence that `finish` ends (the engine's way back to its start).
void run_cache_ops(ejtag_mips& engine, std::uint32_t thread, std::uint64_t at, bool lock,
                   const std::function<void(Mips32InstructionBuffer&)>& finish);

// Whether every line of the monitor at this (kseg0) address sits valid and locked in some way
// of the instruction cache, TagLo showing validity in valid_bit and the lock in bit 5: an Index
// Load Tag of the monitor's index in each way, TagLo cleared before each so that a core that
// does not implement the operation reads as not locked.
bool monitor_locked(ejtag_mips& engine, std::uint32_t thread, std::uint32_t address,
                    std::uint32_t valid_bit);

// Writes the words the monitor displaced back, as far as the core lets it.
void put_back_displaced_words(ejtag_mips& engine, std::uint32_t thread, const address_record& where,
                              const std::vector<std::uint32_t>& words);

// Config.K0 values of an uncached kseg0.
bool uncached_mode(std::uint32_t k0);

// Whether count words from first may reach a line (of line_size bytes) of the monitor at `at`:
// their physical lines overlap, or one of the two lies outside the unmapped segments and
// mapped_reach says such an address may reach any line. Addresses as a 64-bit core sees them (a
// 32-bit core's sign-extended).
bool may_reach_monitor(std::uint64_t first, std::uint32_t count, std::uint64_t at,
                       std::uint32_t line_size, bool mapped_reach);

// Where and what the monitor is on one engine, and how that engine locks and frees it.
struct placement {
    // The monitor's place as the block transfers take it, and as the core sees it.
    address_record where;
    std::uint64_t at = 0;
    std::vector<std::uint32_t> image;
    // TagLo's valid bit on this core.
    std::uint32_t valid_bit = 0;
    // Whether the displaced words go back to memory with SYNCI once the monitor is locked.
    bool sync_on_restore = true;
    std::function<void()> lock;
    std::function<void()> unlock;
};

// Loads the monitor: cleans its range from the instruction cache (with "lock monitor in cache"),
// keeps the words it displaces in buffer, writes and verifies it, and locks it in the cache when
// the settings ask and the cache allows (memory then gets its words back). state becomes 1
// (loaded) or 2 (locked); false, with state 0 and memory given back its words, when the monitor
// cannot be placed or a sequence fails.
bool load(ejtag_mips& engine, std::uint32_t thread, const placement& monitor,
          std::vector<std::uint32_t>& buffer, std::uint32_t& state);

// Removes a loaded monitor: a locked one leaves the cache (memory already holds its words), one
// in memory is overwritten with the words it displaced.
void remove(ejtag_mips& engine, std::uint32_t thread, const address_record& where,
            const std::vector<std::uint32_t>& buffer, std::uint32_t& state,
            const std::function<void()>& unlock);

// What differs between the two directions of a fast transfer.
struct direction {
    const char* source;           // log source
    const char* timeout_message;  // logged when the streaming times out
    std::uint32_t routine_offset; // of the routine within the monitor
    bool sync_on_return;
    // Whether the monitor stores to the range, each word synchronised with the instruction cache.
    bool stores;
};
constexpr direction read_direction{"fast_mode_read", "fast read failed due to timeout.\n",
                                   read_routine_offset, false, false};
constexpr direction write_direction{"fast_mode_write", "fast write failed due to timeout.\n", 0,
                                    true, true};

// The first steps of a fast transfer from first to last (the addresses the core uses): the range
// checked (a whole number of words, else a bad-parameter error) and counted, a write without a
// source refused, a kseg0 range moved to its kseg1 alias while the monitor is to be locked in
// the cache, and the monitor removed when it has moved (moved) and loaded when none is (state).
// The word count; nullopt when the transfer is to go the slow way after all (kseg0 restored):
// the monitor could not be loaded (logged), or a write may reach the monitor's own lines, where
// the monitor's stores and their instruction-cache synchronisation would free or overwrite the
// code it runs from (the monitor is then taken out, to be loaded again by the next transfer).
struct monitor_hooks {
    const std::uint32_t& state;
    bool moved;
    std::function<void()> remove;
    std::function<bool()> load;
};
std::optional<std::uint32_t> begin_transfer(ejtag_mips& engine, std::uint32_t thread,
                                            const direction& way, std::uint64_t& first,
                                            std::uint64_t& last, bool has_buffer,
                                            const monitor_hooks& monitor);

} // namespace ejtag_fast_monitor
