#pragma once

// What the memory-side executors asked of the memory interface, read back from the posted
// events: the bytes a write puts into memory, the byte address a read starts at, and the words
// of the memory groups built field by field from their layout.

#include "korvasim/sim/event_queue.h"
#include "korvasim/sim/korva_marlstone_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace sim_memory {

// The data, address and FX registers of the memory tests: each word tells its file and number.
inline void FillRegisterPattern(KORVAMARLSTONECONTEXT* k) {
    for (std::uint32_t i = 0; i < 32; ++i) {
        k->aulD0[i] = 0xD0000000u | (i << 16) | 0x1238u;
        k->aulD1[i] = 0xD1000000u | (i << 16) | 0x5670u;
    }
    for (std::uint32_t i = 0; i < 16; ++i) {
        k->aulA0[i] = 0x00010000u + 0x100u * i;
        k->aulA1[i] = 0x00020000u + 0x100u * i;
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        k->aulFXEven[i] = 0xF0000000u + 2 * i;
        k->aulFXOdd[i] = 0xF0000000u + 2 * i + 1;
    }
}

// Memory address to byte for every lane a write event enables (bytes 0..3 in data word 0, 4..7
// in word 1, little-endian).
inline std::map<std::uint32_t, std::uint32_t> WrittenBytes(const PelnoxEvent& e) {
    std::map<std::uint32_t, std::uint32_t> bytes;
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (!((e.ulEvLanes >> i) & 1)) {
            const std::uint32_t word = i < 4 ? e.ulEvData0 : e.ulEvData1;
            bytes[e.ulEvAddr + i] = (word >> (8 * (i & 3))) & 0xFF;
        }
    }
    return bytes;
}

// The bytes of a little-endian value of n bytes at an address.
inline std::map<std::uint32_t, std::uint32_t> Bytes(std::uint32_t addr, std::uint64_t value,
                                                    std::uint32_t n) {
    std::map<std::uint32_t, std::uint32_t> bytes;
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes[addr + i] = (value >> (8 * i)) & 0xFF;
    }
    return bytes;
}

// The byte address of a read event.
inline std::uint32_t ReadAddress(const PelnoxEvent& e) {
    return e.ulEvAddr | (e.ulEvLanes & 7);
}

// Base and data unit codes of the memory groups.
enum BaseCode : std::uint32_t { kBaseA1 = 0, kBaseD0 = 1, kBaseD1 = 2, kBaseA0 = 3 };

// A single store or load (group 11 or 12): size code s (0 byte .. 3 pair), an immediate offset
// count (imm set) or an offset register, data register, base register, write-back, base unit,
// data unit and post-modify.
struct Transfer {
    std::uint32_t size = 2;
    bool imm = true;
    std::uint32_t offset = 0; // immediate count (6 bits) or offset register
    std::uint32_t reg = 0;
    std::uint32_t base = 0;
    bool update = false;
    std::uint32_t baseUnit = kBaseA0;
    std::uint32_t unit = 1;
    bool post = false;
};

inline std::uint32_t TransferWord(std::uint32_t group, const Transfer& t) {
    return group << 28 | (t.size >> 1) << 26 | std::uint32_t{t.imm} << 25 | (t.size & 1) << 24 |
           (t.reg & 31) << 19 | (t.base & 31) << 14 |
           (t.imm ? (t.offset & 0x3F) << 8 : (t.offset & 31) << 9) | std::uint32_t{t.update} << 7 |
           (t.baseUnit & 3) << 5 | (t.unit & 15) << 1 | std::uint32_t{t.post};
}

// A multiple transfer: kind (bits 26..25), first register, mask (bits 13..7), pairs, base, base
// unit, bits 4..0.
inline std::uint32_t MultipleWord(std::uint32_t group, std::uint32_t kind, std::uint32_t first,
                                  std::uint32_t mask, bool pair, std::uint32_t base,
                                  std::uint32_t baseUnit, std::uint32_t low) {
    return group << 28 | 1u << 27 | (kind & 3) << 25 | std::uint32_t{pair} << 24 |
           (first & 31) << 19 | (base & 31) << 14 | (mask & 0x7F) << 7 | (baseUnit & 3) << 5 |
           (low & 31);
}

// Runs an executor as the step loop does: again from the instruction's address while it asks to
// be repeated, each step expected to succeed. Returns the steps taken (at most 20); the step
// count each began with goes to steps when given.
inline std::uint32_t RunRepeated(KORVAMARLSTONECONTEXT* k,
                                 std::uint32_t (*exec)(KORVAMARLSTONECONTEXT*, std::uint32_t),
                                 std::uint32_t word, std::vector<std::uint32_t>* steps) {
    std::uint32_t n = 0;
    do {
        k->ulRepeat = 0;
        k->ulPC = k->ulInstPC;
        if (steps) {
            steps->push_back(k->ulStep);
        }
        EXPECT_EQ(exec(k, word), 0u) << "step " << n;
        ++n;
    } while (k->ulRepeat && n < 20);
    return n;
}

} // namespace sim_memory
