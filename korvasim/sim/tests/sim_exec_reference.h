#pragma once

// Reference arithmetic for the executor tests, written from the rules of the add, subtract and
// multiply primitives in 128-bit integers, so that no result comes from the code under test.

#include <cstdint>
#include <random>
#include <vector>

namespace sim_exec_ref {

using Wide = __int128;

constexpr std::uint32_t kC = 1, kV = 2, kN = 4, kZ = 8, kSplit = 0x10;

struct Result {
    std::uint32_t r;
    std::uint32_t flags;
};

inline std::uint32_t NZ32(std::uint32_t r) {
    return (r == 0 ? kZ : 0) | ((r >> 31) ? kN : 0);
}

// 32-bit add or subtract with saturation, halving and rounding.
inline Result AddSub32(std::uint32_t a, std::uint32_t b, bool subtract, bool sat = false,
                       bool halve = false, bool round = false) {
    const Wide sa = static_cast<std::int32_t>(a);
    const Wide sb = static_cast<std::int32_t>(b);
    const Wide exact = subtract ? sa - sb : sa + sb;
    const Wide unsignedSum = subtract ? Wide(a) - Wide(b) : Wide(a) + Wide(b);
    const bool carry = subtract ? a < b : (unsignedSum >> 32) != 0;
    const bool overflow = exact > INT32_MAX || exact < INT32_MIN;
    std::uint32_t r = static_cast<std::uint32_t>(exact);
    if (overflow && sat) {
        r = sa < 0 ? 0x80000000u : 0x7fffffffu;
    }
    if (halve) {
        r = static_cast<std::uint32_t>(static_cast<std::int32_t>(r) >> 1) | (round ? (r & 1) : 0);
    }
    return {r, (carry ? kC : 0) | (overflow ? kV : 0) | NZ32(r)};
}

// 16-bit add or subtract of the low halves; the result is 16 bits, zero-extended.
inline Result AddSub16(std::uint32_t a, std::uint32_t b, bool subtract, bool sat = false,
                       bool halve = false, bool round = false, bool keepSign = false) {
    const std::uint32_t a16 = a & 0xffff;
    const std::uint32_t b16 = b & 0xffff;
    const Wide sa = static_cast<std::int16_t>(a16);
    const Wide sb = static_cast<std::int16_t>(b16);
    const Wide exact = subtract ? sa - sb : sa + sb;
    const bool carry = subtract ? a16 < b16 : ((a16 + b16) >> 16) != 0;
    const bool overflow = exact > INT16_MAX || exact < INT16_MIN;
    std::uint32_t r = static_cast<std::uint32_t>(exact) & 0xffff;
    if (overflow && sat) {
        r = sa < 0 ? 0x8000 : 0x7fff;
    }
    if (halve) {
        std::uint32_t bit16 = (r >> 15) & 1;
        if (overflow && !sat && keepSign) {
            bit16 ^= 1;
        }
        const std::uint32_t v17 = (r & 0xffff) | (bit16 << 16);
        r = ((v17 >> 1) | (round ? (r & 1) : 0)) & 0xffff;
    }
    return {r, (carry ? kC : 0) | (overflow ? kV : 0) | (r == 0 ? kZ : 0) | ((r >> 15) ? kN : 0)};
}

// A 40-bit accumulator as a signed value, and back as its low word and top byte.
inline Wide Acc40(std::uint32_t low, std::uint32_t top) {
    const Wide v = (Wide(top & 0xff) << 32) | low;
    return (top & 0x80) ? v - (Wide(1) << 40) : v;
}
inline void Split40(Wide v, std::uint32_t* low, std::uint32_t* top) {
    const Wide m = v & ((Wide(1) << 40) - 1);
    *low = static_cast<std::uint32_t>(m);
    *top = static_cast<std::uint32_t>(m >> 32);
}
// A + B or A - B in 40 bits, saturating to A's sign on overflow when asked.
inline void AddSub40(Wide a, Wide b, bool subtract, bool sat, std::uint32_t* low,
                     std::uint32_t* top) {
    const Wide exact = subtract ? a - b : a + b;
    const Wide max = (Wide(1) << 39) - 1;
    const Wide min = -(Wide(1) << 39);
    if (sat && (exact > max || exact < min)) {
        Split40(a < 0 ? min : max, low, top);
        return;
    }
    Split40(exact, low, top);
}

} // namespace sim_exec_ref

namespace sim_exec_ref {

// The shared rounding rule at bit 16: up when the discarded half is above one half, or exactly
// one half with an even upper half.
inline std::uint32_t RoundAt16(std::uint32_t x) {
    const std::uint32_t discarded = x & 0xffff;
    const bool up = discarded > 0x8000 || (discarded == 0x8000 && ((x >> 16) & 1) == 0);
    return up ? x + 0x10000 : x;
}

// 16 x 16 multiply of the low halves, doubled when fractional; rounded at bit 16 on request
// (never past the signed maximum).
inline Result Mul16(std::uint32_t a, std::uint32_t b, bool frac, bool round, bool satFrac,
                    bool isSigned) {
    const Wide x = isSigned ? Wide(static_cast<std::int16_t>(a & 0xffff)) : Wide(a & 0xffff);
    const Wide y = isSigned ? Wide(static_cast<std::int16_t>(b & 0xffff)) : Wide(b & 0xffff);
    Wide p = x * y;
    bool overflow = false;
    if (frac) {
        if (isSigned && satFrac && p == 0x40000000) {
            p = 0x7fffffff;
            overflow = true;
        } else {
            p *= 2;
        }
    }
    std::uint32_t r = static_cast<std::uint32_t>(p);
    if (round && !(isSigned && (r >> 16) == 0x7fff)) {
        r = RoundAt16(r);
    }
    return {r, (overflow ? kV : 0) | NZ32(r)};
}

// The full 64-bit product of two words.
inline std::uint64_t Mul32(std::uint32_t a, std::uint32_t b, bool isSigned) {
    const Wide x = isSigned ? Wide(static_cast<std::int32_t>(a)) : Wide(a);
    const Wide y = isSigned ? Wide(static_cast<std::int32_t>(b)) : Wide(b);
    return static_cast<std::uint64_t>(x * y);
}

} // namespace sim_exec_ref

namespace sim_exec_ref {

// A data-unit instruction word from its fields; low9 holds bits 8..0 (and may reach higher).
constexpr std::uint32_t Word(std::uint32_t group, std::uint32_t s, std::uint32_t form,
                             std::uint32_t unit, std::uint32_t rd, std::uint32_t rs1,
                             std::uint32_t rs2, std::uint32_t low9) {
    return (group << 28) | (s << 27) | (form << 25) | (unit << 24) | (rd << 19) | (rs1 << 14) |
           (rs2 << 9) | low9;
}

// Operands at the given edges, then ten random ones from the seed.
inline std::vector<std::uint32_t> Operands(std::vector<std::uint32_t> edges, unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 10; ++i) {
        edges.push_back(static_cast<std::uint32_t>(random()));
    }
    return edges;
}

} // namespace sim_exec_ref
