#pragma once

// The instructions a queued run of debug code may hold, and where a run that met a late access
// is served again from. A run holds only code that is harmless wherever a late access makes the
// core take one instruction in place of another: stores through $1 to the data region, CP0
// reads and bit inserts into $8 and $9, and SYNC, EHB and NOP; no branch, load or CP0 write.
// The 64-bit engines' debug code also stores doublewords (SD) and reads CP0 registers whole
// (DMFC0), and inserts bits into doublewords (DINS, DINSM, DINSU).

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

// Whether word is one a run may hold on a core of this width, and what it does (into s).
bool step_of(std::uint32_t word, width w, step& s);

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
// word_at(address, word) finds a word, fits(word) accepts it, it decodes, and the run's accesses
// (two for a store, one otherwise) stay within most.
template <class WordAt, class Fits>
std::vector<step> read_run(std::uint32_t first, width w, std::size_t most, WordAt word_at,
                           Fits fits) {
    std::vector<step> steps;
    std::size_t accesses = 0;
    std::uint32_t word = 0;
    step s;
    for (std::uint32_t at = first; word_at(at, word) && fits(word) && step_of(word, w, s) &&
                                   accesses + (s.stores ? 2 : 1) <= most;
         at += 4) {
        steps.push_back(s);
        accesses += s.stores ? 2 : 1;
    }
    return steps;
}

} // namespace queued_window
