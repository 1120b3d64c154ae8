#pragma once

// The instructions a queued run of debug code may hold, and where a run that met a late access
// is served again from. A run holds only code that is harmless wherever a late access makes the
// core take one instruction in place of another: stores through $1 to the data region, CP0
// reads, accumulator (HI, LO) reads and bit inserts into $8 and $9, and SYNC, EHB and NOP; no
// branch, load or CP0 write.
// The 64-bit engines' debug code also stores doublewords (SD) and reads CP0 registers whole
// (DMFC0), and inserts bits into doublewords (DINS, DINSM, DINSU).
//
// Where the caller names a stretch of ordinary memory (the fast monitor's own words), a run may
// also load from it, store to it and run hit cache operations and SYNCI on it, through a base
// register whose value is known where the run starts and that no earlier step of the run
// writes (but for a constant its first word loads, where that word's fetch was seen pending):
// whatever instructions a late access makes the core take, every such address stays inside
// that memory. It may then also load constants into $8 and $9 (LUI, ORI, ADDIU from $0),
// clear CP0 register 28 (TagLo, DataLo) from $0 and run the index cache operations that load
// and store tags through such a base at an unmapped address (they reach no memory). CP0
// register 28 counts as a register the run may overwrite (cache_data_register): an Index Store
// Tag taken with a TagLo not yet cleared is run again, with the right one, from its rewind point
// before anything reaches memory through the cache.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace queued_window {

// The register width of the core the code runs on: the 32-bit decoding takes only the MIPS32
// instructions, the 64-bit one their doubleword forms as well.
enum class width { word32, word64 };

// What one instruction of a queued run does to $8 and $9 (bit n for $n), and the store it
// makes, if any.
struct step {
    std::uint32_t word = 0;
    std::uint32_t reads = 0;
    std::uint32_t writes = 0;
    bool stores = false;
    // The store's address, aligned to its size, and its size in bytes.
    std::uint32_t store_at = 0;
    unsigned store_bytes = 0;
};

// $8 and $9, the registers a run may overwrite.
constexpr std::uint32_t scratch_registers = (1u << 8) | (1u << 9);
// CP0 register 28 (TagLo, DataLo and their selects), which the cache operations of a run within
// ordinary memory may read and write: bit 0, as $0 is never written.
constexpr std::uint32_t cache_data_register = 1u;

// Whether word is one a run may hold on a core of this width, and what it does (into s).
bool step_of(std::uint32_t word, width w, step& s);

// Ordinary memory a run may reach, [first, end) as the core computes addresses (a 32-bit core's
// cut to 32 bits), and the values $8 and $9 are known to hold (bit n of known for $n).
struct ram_window {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint32_t known = 0;
    std::uint64_t values[2] = {0, 0};

    std::uint64_t value(std::uint32_t r) const noexcept { return values[r == 9 ? 1 : 0]; }
};

// Whether [first, end) is memory a run may be given: unmapped (kseg0 and kseg1, sign-extended
// on a 64-bit core, or xkphys), so that no access to it takes a TLB exception or reaches the
// debug segment's processor accesses.
bool unmapped_range(std::uint64_t first, std::uint64_t end, width w);

// Whether [first, end) is unmapped memory reached through the caches (kseg0, sign-extended on
// a 64-bit core): ordinary memory, where a load run again when a run fell back reads the same
// word. Device registers sit behind the uncached segments, whose loads go one access per wait.
bool cached_unmapped_range(std::uint64_t first, std::uint64_t end, width w);

// Whether word is one of the steps a run may hold within ram through a base register among
// usable (bits as in known), and what it does (into s).
bool ram_step_of(std::uint32_t word, width w, const ram_window& ram, std::uint32_t usable, step& s);

// What a word served on its own (the core takes exactly it) does to the values of $8 and $9
// that ram knows: constant loads set them, a word that may write them otherwise forgets them.
void track_constants(std::uint32_t word, width w, ram_window& ram);

// Whether word may be a branch or jump of any kind, so that the next fetch is its delay slot
// (or forbidden slot): jr and jalr, REGIMM, j and jal, the branches on registers (likely ones
// too), those on coprocessor conditions, and the release 6 compact branches.
bool may_branch(std::uint32_t word);

// For each instruction m of the first n steps, where the code is run again when the access of
// m (or a later one) failed: a late access may have made the core take any instruction from m
// on in place of another, so every register those write is lost. The point is the last
// instruction r <= m from which no such register is read before the code writes it again ($8
// and $9 are taken as read after the run). -1 where there is none.
std::vector<int> rewind_points(const std::vector<step>& steps, std::size_t n);

// Cuts steps to the longest run whose every failure has a point to run the code again from, and
// returns those points (empty, with steps untouched, where not even one step has one).
std::vector<int> cut_to_safe_run(std::vector<step>& steps);

// The steps of the code from `first` on, one 4-byte word after another, for as long as
// word_at(address, word) finds a word, fits(word) accepts it and it decodes (or, with ram, it is
// one of the steps within ram through a base no earlier step wrote), and the run's accesses (two
// for a store, one otherwise) stay within most.
//
// With first_taken the fetch of `first` has been seen pending, so the run's first scan completes
// it with its own word: the core runs that word before it fetches any other. A constant the
// first step loads into $8 or $9 (the address of a block) is then a base the later steps may
// load through, as if it had been known where the run starts; no later word can take its place.
template <class WordAt, class Fits>
std::vector<step> read_run(std::uint32_t first, width w, std::size_t most, WordAt word_at,
                           Fits fits, const ram_window* ram = nullptr, bool first_taken = false) {
    std::vector<step> steps;
    std::size_t accesses = 0;
    std::uint32_t word = 0;
    ram_window window = ram != nullptr ? *ram : ram_window{};
    std::uint32_t usable = window.known;
    step s;
    for (std::uint32_t at = first; word_at(at, word); at += 4) {
        const bool plain = fits(word) && step_of(word, w, s);
        if (!plain && (ram == nullptr || !ram_step_of(word, w, window, usable, s))) {
            break;
        }
        if (accesses + (s.stores ? 2 : 1) > most) {
            break;
        }
        steps.push_back(s);
        accesses += s.stores ? 2 : 1;
        usable &= ~s.writes;
        if (first_taken && ram != nullptr && steps.size() == 1) {
            track_constants(word, w, window);
            usable |= window.known & s.writes;
        }
    }
    return steps;
}

} // namespace queued_window
