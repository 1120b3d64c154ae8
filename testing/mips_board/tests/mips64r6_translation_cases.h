#pragma once

// TLB entries and the mapped-range checks they answer, shared by the tests of the MIPS64r6
// address translation on the board's 64-bit cores, whichever way the probe reaches the core: the
// entries are written through the core's own CP0, so the board's TLB is what decides.

#include "testing/mips_board/mips64r6_cp0.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace mips64r6_translation_cases {

// EntryLo fields.
constexpr std::uint64_t global = 1;
constexpr std::uint64_t valid = 2;
constexpr std::uint64_t dirty = 4;
constexpr std::uint64_t uncached = 2u << 3;

struct tlb_values {
    unsigned index;
    std::uint64_t entry_hi;
    std::uint64_t entry_lo0;
    std::uint64_t entry_lo1;
    std::uint64_t page_mask;
};

// Writes one TLB entry through the CP0 registers and TLBWI, as kernel code does.
inline void write_tlb(xq_testing::mips64::cp0& cp0, const tlb_values& e) {
    using namespace xq_testing::mips64;
    ASSERT_TRUE(cp0.write(cp0_reg::index, 0, e.index));
    ASSERT_TRUE(cp0.write(cp0_reg::entry_hi, 0, e.entry_hi));
    ASSERT_TRUE(cp0.write(cp0_reg::entry_lo0, 0, e.entry_lo0));
    ASSERT_TRUE(cp0.write(cp0_reg::entry_lo1, 0, e.entry_lo1));
    ASSERT_TRUE(cp0.write(cp0_reg::page_mask, 0, e.page_mask));
    cp0.tlbwi();
}

// With Status.ERL the bottom of the user segment is unmapped: a running kernel has it clear.
inline void leave_error_level(xq_testing::mips64::cp0& cp0) {
    using namespace xq_testing::mips64;
    ASSERT_TRUE(
        cp0.write(cp0_reg::status, 0, cp0.read(cp0_reg::status, 0).value_or(0) & ~status_bit::erl));
}

// A kernel's entries: at 0x400000 for ASID 5, the even page at physical 0xD000 writable and the
// odd page at 0xE000 read-only; in xkseg, global 16 KiB pages, the even one at 0x8000 and the
// odd one invalid.
inline std::vector<tlb_values> kernel_entries() {
    return {
        {3, 0x400005, (0xDu << 6) | uncached | valid | dirty, (0xEu << 6) | uncached | valid, 0},
        {4, 0xC000000000800000ull, (0x8u << 6) | uncached | valid | dirty | global, global, 0x6000},
    };
}

// A range of an access under an ASID (or MemoryMapID), and where it lies in physical memory:
// nullopt when the board refuses the access.
struct mapped_case {
    const char* what;
    std::uint64_t start;
    std::uint32_t bytes;
    std::uint32_t asid;
    bool write;
    std::optional<std::uint64_t> physical;
};

// What the kernel's entries map, for which ASID and access.
inline std::vector<mapped_case> kernel_mapped_cases() {
    return {
        {"end of the even page", 0x400F00, 0x100, 5, true, 0xDF00},
        {"both pages, read", 0x400FF0, 0x20, 5, false, 0xDFF0},
        {"both pages, write", 0x400FF0, 0x20, 5, true, std::nullopt},
        {"another ASID", 0x400000, 4, 6, false, std::nullopt},
        {"beyond the pair", 0x401FF0, 0x20, 5, false, std::nullopt},
        {"end of the xkseg even page", 0xC000000000803F00ull, 0x100, 9, true, 0xBF00},
        {"xkseg into the invalid page", 0xC000000000803FF0ull, 0x20, 9, false, std::nullopt},
    };
}

} // namespace mips64r6_translation_cases
