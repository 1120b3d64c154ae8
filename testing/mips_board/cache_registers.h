#pragma once

// Which of the cache tag and data registers of CP0 a core implements: register 28 holds TagLo
// and DataLo of each cache by select (ITagLo 28.0, IDataLo 28.1, DTagLo 28.2, DDataLo 28.3,
// L23TagLo 28.4, L23DataLo 28.5), register 29 the matching TagHi and DataHi. Cores differ in the
// Hi halves they have; one that lacks a register of these two drops a write to it and reads it
// as 0, so a debugger finds out which exist by writing and reading back.

#include <cstdint>

namespace xq_testing {

class cache_register_set {
public:
    // One bit per select: bit sel for register 28 (the Lo registers below), bit 8 + sel for
    // register 29 (the Hi register of the same cache, hi() of the Lo one).
    enum bit : std::uint16_t {
        itag = 1u << 0,
        idata = 1u << 1,
        dtag = 1u << 2,
        ddata = 1u << 3,
        l23tag = 1u << 4,
        l23data = 1u << 5,
    };
    static constexpr unsigned hi(unsigned lo) { return lo << 8; }

    constexpr cache_register_set() = default;
    constexpr explicit cache_register_set(unsigned bits)
        : bits_(static_cast<std::uint16_t>(bits)) {}

    // Whether (reg, sel) is one of the registers this set speaks for.
    static constexpr bool covers(unsigned reg, unsigned sel) {
        return (reg == tag_lo_register || reg == tag_hi_register) && sel < 8;
    }
    constexpr bool has(unsigned reg, unsigned sel) const {
        return covers(reg, sel) && ((bits_ >> ((reg - tag_lo_register) * 8 + sel)) & 1u) != 0;
    }
    // A register of the two the core does not implement.
    constexpr bool lacks(unsigned reg, unsigned sel) const {
        return covers(reg, sel) && !has(reg, sel);
    }

private:
    static constexpr unsigned tag_lo_register = 28;
    static constexpr unsigned tag_hi_register = 29;
    std::uint16_t bits_ = 0;
};

// The register sets of the core kinds the boards carry, none of which has a secondary cache (so
// no L23 registers). The 32-bit cores with caches (24K, P5600 kinds) move cache data a word at a
// time through TagLo and DataLo and have no Hi registers; a core without caches has none of the
// registers; an I6400-class MIPS64 core has the DataHi of both L1 caches and no TagHi, its tags
// fitting in TagLo.
constexpr cache_register_set cache_registers_l1_lo{
    cache_register_set::itag | cache_register_set::idata | cache_register_set::dtag |
    cache_register_set::ddata};
constexpr cache_register_set cache_registers_none{};
constexpr cache_register_set cache_registers_i6400{
    cache_register_set::itag | cache_register_set::idata | cache_register_set::dtag |
    cache_register_set::ddata | cache_register_set::hi(cache_register_set::idata) |
    cache_register_set::hi(cache_register_set::ddata)};

} // namespace xq_testing
