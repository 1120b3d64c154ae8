/*
 * Computes the simulated processor's integer results on plain values, with no shared state. The
 * 16-bit, 32-bit and address add/subtract pairs each forward to one helper with a subtract switch;
 * the shifts share a count clamp, and the multiplies share one rounding rule. Operands come in by
 * value and are used up before any output is written, so an output may be the register an operand
 * came from.
 */
#include "korvasim/sim/korva_arith.h"

#include <cstdint>

namespace {

using u32 = std::uint32_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using u64 = std::uint64_t;

// Flags N and Z of a stored 32-bit result.
u32 ArithSignZero32(u32 r) {
    return ((r & 0x80000000u) ? kPelnoxFlagN : 0) | (r == 0 ? kPelnoxFlagZ : 0);
}

// Whether the rounding rule increments a retained part with `bits` discarded bits: above one
// half always, exactly one half only onto an even retained part, so that ties end odd.
bool ArithRoundsUp(u64 retained, u64 discarded, unsigned bits) {
    // The shift needs bits to be at least 1. With 8 bits, half is 0x80: a retained 2 with 0x80
    // discarded rounds up to 3, while a retained 3 with 0x80 stays 3.
    const u64 half = u64{1} << (bits - 1);
    return discarded > half || (discarded == half && (retained & 1) == 0);
}

// The fractional-mode doubling and the rounding of a product that keeps `fraction` bits below
// its 32-bit result. A signed product of exactly 0x40000000 saturates when asked instead of
// doubling into the sign; the increment is never made onto the largest result of the kind.
u32 ArithFinishProduct(s64 kept, unsigned fraction, u32 bFrac, u32 bRound, u32 bSatFrac,
                       u32 bSigned) {
    if (bFrac) {
        if (bSigned && bSatFrac && (kept >> fraction) == 0x40000000) {
            return 0x7fffffffu;
        }
        // Doubling before the split brings the highest fraction bit into the result instead of
        // losing it.
        kept *= 2;
    }
    u32 result = static_cast<u32>(kept >> fraction);
    if (bRound) {
        const u64 discarded = static_cast<u64>(kept) & ((u64{1} << fraction) - 1);
        const u32 largest = bSigned ? 0x7fffffffu : 0xffffffffu;
        // Rounding 0x7fffffff up would turn a signed result negative, and 0xffffffff would wrap to
        // 0.
        if (result != largest && ArithRoundsUp(result, discarded, fraction)) {
            ++result;
        }
    }
    return result;
}

// Shared body of the 16-bit add and subtract. C and V describe the operation before saturation and
// halving, N and Z the value finally stored, so a saturated sum still reports V.
u32 ArithAddSub16(u32 a, u32 b, u32* out, u32 bSat, u32 bHalve, u32 bRound, u32 bKeepSign,
                  bool subtract) {
    const u32 x = a & 0xffff;
    const u32 y = b & 0xffff;
    u32 flags = 0;
    u32 r;
    s32 exact;
    if (subtract) {
        r = (x - y) & 0x1ffff;
        flags |= x < y ? kPelnoxFlagC : 0;
        exact = static_cast<s32>(static_cast<std::int16_t>(x)) - static_cast<std::int16_t>(y);
    } else {
        r = x + y;
        flags |= (r & 0x10000) ? kPelnoxFlagC : 0;
        exact = static_cast<s32>(static_cast<std::int16_t>(x)) + static_cast<std::int16_t>(y);
    }
    const bool overflow = exact < -32768 || exact > 32767;
    if (overflow) {
        flags |= kPelnoxFlagV;
        if (bSat) {
            // An add overflows only with equal signs and a subtract only with different ones;
            // either way the exact result has the sign of x, which picks the limit.
            r = (x & 0x8000) ? 0x8000 : 0x7fff;
        }
    }
    if (bHalve) {
        // Bit 16 repeats bit 15, or after a wrapped overflow may carry the true sign instead.
        u32 top = (r >> 15) & 1;
        // 0x7fff + 1 wraps to 0x8000. Halved as it stands it gives 0xc000; with bKeepSign the
        // inverted sign gives 0x4000, half of the exact 32768. A saturated value already has the
        // right sign.
        if (overflow && !bSat && bKeepSign) {
            top ^= 1;
        }
        const u32 wide = (r & 0xffff) | (top << 16);
        u32 halved = wide >> 1;
        if (bRound) {
            // The lost bit is ORed in, not added, so no carry can arise: 5 halves to 2 and becomes
            // 3, 7 halves to 3 and stays 3.
            halved |= wide & 1;
        }
        r = halved;
    }
    r &= 0xffff;
    *out = r;
    return flags | ((r & 0x8000) ? kPelnoxFlagN : 0) | (r == 0 ? kPelnoxFlagZ : 0);
}

// The 32-bit counterpart has no bKeepSign: halving repeats bit 31 of the wrapped result, so an
// unsaturated 0x7fffffff + 1 halves to 0xc0000000.
u32 ArithAddSub32(u32 a, u32 b, u32* out, u32 bSat, u32 bHalve, u32 bRound, bool subtract) {
    u32 flags = 0;
    u32 r;
    if (subtract) {
        r = a - b;
        flags |= a < b ? kPelnoxFlagC : 0;
        flags |= (((a ^ b) & (a ^ r)) >> 31) ? kPelnoxFlagV : 0;
    } else {
        r = a + b;
        flags |= r < a ? kPelnoxFlagC : 0;
        // Overflow shows when the sum's sign differs from that of both operands; the subtract
        // above instead needs operands of different sign and a result that left the sign of a.
        flags |= (((a ^ r) & (b ^ r)) >> 31) ? kPelnoxFlagV : 0;
    }
    if ((flags & kPelnoxFlagV) && bSat) {
        r = (a & 0x80000000u) ? 0x80000000u : 0x7fffffffu;
    }
    if (bHalve) {
        u32 halved = (r >> 1) | (r & 0x80000000u);
        if (bRound) {
            halved |= r & 1;
        }
        r = halved;
    }
    *out = r;
    return flags | ArithSignZero32(r);
}

// The negation is done in 64 bits because -2147483648 has no positive 32-bit counterpart. Larger
// counts are clamped, so a 16-bit shift by 20 acts as one by 15.
u32 ArithShiftCount(s32 shift, u32 largest) {
    const u64 magnitude =
        shift < 0 ? u64{0} - static_cast<u64>(static_cast<s64>(shift)) : static_cast<u64>(shift);
    return magnitude > largest ? largest : static_cast<u32>(magnitude);
}

// Position of the highest bit of w that differs from its sign bit, -1 when there is none.
int ArithSignificantPosition(u32 w) {
    // Flipping a negative word leaves only the bits that differ from its sign: 0xffffff00 becomes
    // 0xff and gives 7, 0x1ff gives 8, and both 0 and 0xffffffff give -1.
    u32 differing = w ^ ((w & 0x80000000u) ? 0xffffffffu : 0);
    int position = -1;
    while (differing) {
        differing >>= 1;
        ++position;
    }
    return position;
}

// Modes 4 to 7 add bit-reversed operands, which makes carries run from high bits to low: starting
// at 0, adding 4 again and again gives 4, 2, 6, 1, 5, 3, 7. Modulo mode with a size of 0 or 1 acts
// as a direct add.
u32 ArithAddrArith(u32 base, u32 offset, u32* out, u32 mode, u32 size, bool subtract) {
    mode &= 7;
    const bool reversed = mode >= 4;
    const u32 b = reversed ? PelnoxBitReverse(base) : base;
    const u32 o = reversed ? PelnoxBitReverse(offset) : offset;
    u32 r = subtract ? b - o : b + o;
    if (mode == 3 && size >= 2) {
        const u32 last = size - 1;
        // Builds the mask of the power-of-two block that holds the buffer, at least 3: size 5
        // gives last 4 and block 7. The buffer is taken to begin at a multiple of that block.
        u32 block = last | 3;
        for (unsigned i = 1; i <= 15; ++i) {
            block |= last >> i;
        }
        // The address has left the buffer when it changed block or its place in the block reached
        // size. With size 5, 0x104 + 1 gives 0x105 and wraps to 0x100; 0x100 - 1 gives 0xff and
        // wraps to 0x104. Only one correction is made, so the offset's magnitude must not exceed
        // size for the result to be sure to land inside.
        if (((r ^ base) & ~block) != 0 || (r & block) >= size) {
            // Subtracting a negative offset moves forwards, so the direction depends on both the
            // operation and the offset's sign.
            const bool backwards = (offset & 0x80000000u) != 0;
            r = (subtract != backwards) ? r + size : r - size;
        }
    }
    if (reversed) {
        r = PelnoxBitReverse(r);
        // The mask is applied after reversing back, so it clears low bits of the real address: two
        // of them in mode 6.
        r &= ~((u32{1} << (mode - 4)) - 1);
    }
    *out = r;
    return r;
}

} // namespace

std::uint32_t PelnoxBitReverse(std::uint32_t x) {
    // Exchanges neighbouring bits, then pairs, nibbles and bytes; the return swaps the halves.
    // Applying it twice gives x back, which the address arithmetic relies on.
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
    return (x >> 16) | (x << 16);
}

void PelnoxAdd40(std::uint32_t lowA, std::uint32_t highA, std::uint32_t lowB, std::uint32_t highB,
                 std::uint32_t* low, std::uint32_t* high, std::uint32_t saturate,
                 std::uint32_t shiftB) {
    if (shiftB) {
        // The top byte has to be taken before the shift pushes it out of lowB.
        highB = lowB >> 24;
        lowB <<= 8;
    }
    const u32 sum = lowA + lowB;
    const u32 carry = sum < lowA ? 1 : 0;
    // Bit 7 of e is the sign of the 40-bit sum. 0x7f:ffffffff plus 1 carries and gives e = 0x80,
    // an overflow, which saturates back to 0x7f:ffffffff.
    const u32 e = (highA & 0xff) + (highB & 0xff) + carry;
    const bool overflow = ((highA ^ highB) & 0x80) == 0 && ((e ^ highA) & 0x80) != 0;
    if (overflow && saturate) {
        const bool negative = (highA & 0x80) != 0;
        *low = negative ? 0 : 0xffffffffu;
        *high = negative ? 0x80 : 0x7f;
        return;
    }
    *low = sum;
    *high = e & 0xff;
}

void PelnoxSub40(std::uint32_t lowA, std::uint32_t highA, std::uint32_t lowB, std::uint32_t highB,
                 std::uint32_t* low, std::uint32_t* high, std::uint32_t saturate,
                 std::uint32_t shiftB) {
    if (shiftB) {
        highB = lowB >> 24;
        lowB <<= 8;
    }
    const u32 difference = lowA - lowB;
    const u32 borrow = lowA < lowB ? 1 : 0;
    // This may wrap below zero, but only the low eight bits count. 0x80:00000000 minus 1 borrows
    // and leaves 0x7f there, an overflow that saturates to 0x80:00000000.
    const u32 f = (highA & 0xff) - (highB & 0xff) - borrow;
    const bool overflow = ((highA ^ highB) & 0x80) != 0 && ((f ^ highA) & 0x80) != 0;
    if (overflow && saturate) {
        const bool negative = (highA & 0x80) != 0;
        *low = negative ? 0 : 0xffffffffu;
        *high = negative ? 0x80 : 0x7f;
        return;
    }
    *low = difference;
    *high = f & 0xff;
}

std::uint32_t PelnoxAdd16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound, std::uint32_t bKeepSign) {
    return ArithAddSub16(a, b, out, bSat, bHalve, bRound, bKeepSign, false);
}

std::uint32_t PelnoxSub16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound, std::uint32_t bKeepSign) {
    return ArithAddSub16(a, b, out, bSat, bHalve, bRound, bKeepSign, true);
}

std::uint32_t PelnoxAdd32(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound) {
    return ArithAddSub32(a, b, out, bSat, bHalve, bRound, false);
}

std::uint32_t PelnoxSub32(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound) {
    return ArithAddSub32(a, b, out, bSat, bHalve, bRound, true);
}

// The shifts report C, N and Z only; a left shift that saturates does not set V.
std::uint32_t PelnoxShift16(std::uint32_t a, std::int32_t shift, std::uint32_t* out,
                            std::uint32_t bSigned, std::uint32_t kind, std::uint32_t bSat) {
    const u32 c = ArithShiftCount(shift, 15);
    const s32 value = bSigned ? static_cast<s32>(static_cast<std::int16_t>(a & 0xffff))
                              : static_cast<s32>(a & 0xffff);
    u32 carry = 0;
    u32 r;
    if (shift > 0) {
        // Multiplying avoids left-shifting a negative number. The largest case, 0xffff * 32768 =
        // 2147450880, still fits, and the last bit shifted out lands in bit 16.
        const s32 shifted = value * (s32{1} << c);
        carry = (static_cast<u32>(shifted) >> 16) & 1;
        r = static_cast<u32>(shifted) & 0xffff;
        if (bSigned && bSat && (shifted < -32768 || shifted > 32767)) {
            r = value < 0 ? 0x8000 : 0x7fff;
        }
    } else {
        s32 shifted = value >> c;
        // A count of 0 shifts no bit out, and c - 1 would then not be a valid shift count.
        carry = c ? (static_cast<u32>(value) >> (c - 1)) & 1 : 0;
        if (kind == kPelnoxShiftRound) {
            // Exact halves go upwards here, not to odd: 5 shifted right by 1 gives 3, and -5 gives
            // -2.
            shifted += static_cast<s32>(carry);
        } else if (bSigned && kind == kPelnoxShiftSat9) {
            shifted = shifted < -256 ? -256 : shifted > 255 ? 255 : shifted;
        } else if (bSigned && kind == kPelnoxShiftSat8) {
            shifted = shifted < 0 ? 0 : shifted > 255 ? 255 : shifted;
        }
        r = static_cast<u32>(shifted) & 0xffff;
    }
    *out = r;
    return (carry ? kPelnoxFlagC : 0) | ((r & 0x8000) ? kPelnoxFlagN : 0) |
           (r == 0 ? kPelnoxFlagZ : 0);
}

std::uint32_t PelnoxShift32(std::uint32_t a, std::int32_t shift, std::uint32_t* out,
                            std::uint32_t bSigned, std::uint32_t kind, std::uint32_t bSat) {
    const u32 c = ArithShiftCount(shift, 31);
    u32 carry = 0;
    u32 r;
    if (shift > 0) {
        r = a << c;
        // A positive shift makes c 1 to 31, so 32 - c stays a valid count.
        carry = (a >> (32 - c)) & 1;
        if (bSigned && bSat) {
            // The bits shifted out and the new sign bit must all repeat the operand's sign.
            const s32 kept = static_cast<s32>(a) >> (31 - c);
            // With c = 1, kept is the top two bits: 0x40000000 gives 1 and saturates, 0xc0000000
            // gives -1 and passes.
            if (kept != 0 && kept != -1) {
                r = (a & 0x80000000u) ? 0x80000000u : 0x7fffffffu;
            }
        }
    } else {
        r = bSigned ? static_cast<u32>(static_cast<s32>(a) >> c) : a >> c;
        carry = c ? (a >> (c - 1)) & 1 : 0;
        if (kind == kPelnoxShiftRound) {
            r += carry;
        } else if (bSigned && kind == kPelnoxShiftSat9) {
            const s32 v = static_cast<s32>(r);
            r = static_cast<u32>(v < -256 ? -256 : v > 255 ? 255 : v);
        } else if (bSigned && kind == kPelnoxShiftSat8) {
            const s32 v = static_cast<s32>(r);
            r = static_cast<u32>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    *out = r;
    return (carry ? kPelnoxFlagC : 0) | ArithSignZero32(r);
}

std::uint32_t PelnoxShift40(std::uint32_t low, std::uint32_t top, std::int32_t shift,
                            std::uint32_t* out, std::uint32_t bSigned, std::uint32_t kind,
                            std::uint32_t bSat) {
    constexpr s64 kTop40 = s64{1} << 39;
    const u32 c = ArithShiftCount(shift, 31);
    s64 value = (static_cast<s64>(top & 0xff) << 32) | low;
    if (bSigned && (top & 0x80)) {
        value -= s64{1} << 40;
    }
    u32 carry = 0;
    s64 result;
    if (shift > 0) {
        // A 40-bit value shifted by up to 31 can need more than 64 bits, and the saturation test
        // below compares against the exact product.
        const __int128 shifted = static_cast<__int128>(value) * (s64{1} << c);
        const u64 bits40 = static_cast<u64>(shifted) & ((u64{1} << 40) - 1);
        // The carry is bit 32, the lowest bit above the stored word, not the bit leaving the
        // 40-bit value.
        carry = static_cast<u32>(bits40 >> 32) & 1;
        result = static_cast<s64>(bits40);
        if (bSigned && (bits40 & (u64{1} << 39))) {
            result -= s64{1} << 40;
        }
        // Clamping to 40 bits first keeps the 32-bit clamp below on the right side: top 0x40 and
        // low 0 shifted left by 2 leave 0 in 40 bits, which would otherwise be stored in place of
        // 0x7fffffff.
        if (bSigned && bSat && static_cast<__int128>(result) != shifted) {
            result = value < 0 ? -kTop40 : kTop40 - 1;
        }
    } else {
        result = value >> c;
        carry = c ? (low >> (c - 1)) & 1 : 0;
        const bool negativeTop = (result >> 32) & 0x80;
        // A highest significant bit at position 9, shifted right by 1, lands on 8, outside
        // -256..255. The position comes from the low word, the direction of the clamp from bit 39
        // of the result.
        const bool wide = ArithSignificantPosition(low) - static_cast<int>(c) >= 8;
        if (bSigned && kind == kPelnoxShiftSat9 && wide) {
            result = negativeTop ? -256 : 255;
        } else if (bSigned && kind == kPelnoxShiftSat8) {
            result = negativeTop ? 0 : wide ? 255 : result;
        } else if (kind == kPelnoxShiftRound &&
                   !(bSigned && bSat && static_cast<u32>(result) == 0x7fffffffu)) {
            result += carry;
        }
    }
    u32 r = static_cast<u32>(result);
    // This applies to both directions and to a shift of 0: top 1 with low 0 is 2^32 and stores
    // 0x7fffffff.
    if (bSigned && bSat && (result < -(s64{1} << 31) || result >= (s64{1} << 31))) {
        r = result < 0 ? 0x80000000u : 0x7fffffffu;
    }
    *out = r;
    return (carry ? kPelnoxFlagC : 0) | ArithSignZero32(r);
}

std::uint32_t PelnoxMul16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bFrac,
                          std::uint32_t bRound, std::uint32_t bSatFrac, std::uint32_t bSigned) {
    u32 product = bSigned ? static_cast<u32>(static_cast<std::int16_t>(a & 0xffff) *
                                             static_cast<std::int16_t>(b & 0xffff))
                          : (a & 0xffff) * (b & 0xffff);
    u32 flags = 0;
    if (bFrac) {
        // Of the signed products only -32768 * -32768 gives 0x40000000, and this is the one case
        // that sets V.
        if (bSigned && bSatFrac && product == 0x40000000u) {
            product = 0x7fffffffu;
            flags |= kPelnoxFlagV;
        } else {
            product <<= 1;
        }
    }
    if (bRound) {
        const u32 upper = product >> 16;
        if (upper != (bSigned ? 0x7fffu : 0xffffu) && ArithRoundsUp(upper, product & 0xffff, 16)) {
            // Only the upper half is rounded and the low half stays: 0x00028000 becomes
            // 0x00038000. The flags cover the whole word, so Z needs the low half to be zero too.
            product += 0x10000;
        }
    }
    *out = product;
    return flags | ArithSignZero32(product);
}

void PelnoxMul24(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bFrac,
                 std::uint32_t bRound, std::uint32_t bSatFrac, std::uint32_t bSigned) {
    // The 24-bit operands, each rounded at bit 8 when asked (never past its largest value).
    auto operand = [&](u32 x) {
        // The operand is the upper 24 bits of the word; the low byte matters only for rounding.
        s64 v = bSigned ? static_cast<s64>(static_cast<s32>(x) >> 8) : static_cast<s64>(x >> 8);
        if (bRound && v != (bSigned ? 0x7fffff : 0xffffff) &&
            ArithRoundsUp(static_cast<u64>(v), x & 0xff, 8)) {
            ++v;
        }
        return v;
    };
    const s64 x = operand(a);
    const s64 y = operand(b);
    const s64 xHigh = x >> 8;
    const s64 xMid = x & 0xff;
    const s64 yHigh = y >> 8;
    const s64 yMid = y & 0xff;
    // The sum is the product divided by 256, without the product of the two low bytes. Operands
    // 0xff and 0xff thus keep 0 although their product is 0xfe01, so a full multiply here could
    // round differently.
    const s64 kept = xHigh * yHigh * 256 + xHigh * yMid + yHigh * xMid;
    *out = ArithFinishProduct(kept, 8, bFrac, bRound, bSatFrac, bSigned);
}

void PelnoxMul32x16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bFrac,
                    std::uint32_t bRound, std::uint32_t bSatFrac, std::uint32_t bSigned) {
    const s64 aHigh = bSigned ? static_cast<std::int16_t>(a >> 16) : static_cast<s64>(a >> 16);
    const s64 bHigh = bSigned ? static_cast<std::int16_t>(b >> 16) : static_cast<s64>(b >> 16);
    // Bit 0 of each operand takes no part: 0x00010001 multiplies like 0x00010000.
    const s64 aLow = a & 0xfffe;
    const s64 bLow = b & 0xfffe;
    // The product of the two low halves is left out, as the low bytes are in the 24-bit form; 16
    // fraction bits remain for rounding.
    const s64 kept = aHigh * bHigh * 65536 + aHigh * bLow + bHigh * aLow;
    *out = ArithFinishProduct(kept, 16, bFrac, bRound, bSatFrac, bSigned);
}

void PelnoxMul32(std::uint32_t a, std::uint32_t b, std::uint32_t* low, std::uint32_t* high,
                 std::uint32_t bFrac, std::uint32_t bRound, std::uint32_t bSatFrac,
                 std::uint32_t bSigned) {
    u64 product =
        bSigned ? static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b))
                : static_cast<u64>(a) * b;
    if (bFrac) {
        // Only -2^31 times itself gives this product, and doubling it would reach the sign bit.
        if (bSigned && bSatFrac && product == 0x4000000000000000ull) {
            product = 0x7fffffffffffffffull;
        } else {
            product <<= 1;
        }
    }
    u32 hi = static_cast<u32>(product >> 32);
    const u32 lo = static_cast<u32>(product);
    // Rounding changes the high word only, and the low word is stored as it was: 2:80000000
    // becomes 3:80000000.
    if (bRound && hi != (bSigned ? 0x7fffffffu : 0xffffffffu) && ArithRoundsUp(hi, lo, 32)) {
        ++hi;
    }
    *low = lo;
    *high = hi;
}

std::uint32_t PelnoxAddrAdd(std::uint32_t base, std::uint32_t offset, std::uint32_t* out,
                            std::uint32_t mode, std::uint32_t size) {
    return ArithAddrArith(base, offset, out, mode, size, false);
}

std::uint32_t PelnoxAddrSub(std::uint32_t base, std::uint32_t offset, std::uint32_t* out,
                            std::uint32_t mode, std::uint32_t size) {
    // In modulo mode, subtracting 1 from the buffer's first address gives its last.
    return ArithAddrArith(base, offset, out, mode, size, true);
}
