// The Korva simulator's software floating point on register values from the input: operation,
// rounding mode, options and operand bits. Single and double results are compared in-process
// with the host's IEEE arithmetic under the same mode (value bits for non-NaN results, inexact,
// overflow and invalid, underflow but for the tininess-before-rounding cases); every other
// operation runs for the sanitizers, and every status word may hold only its defined bits.
// Compiled with -frounding-math, the host's operands through volatiles.

#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_multiply_add.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/tests/fp_host_compare.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every status word is held against this mask, so an operation that starts reporting a further
// flag aborts the program until the flag is added here.
constexpr FpStatus kDefinedBits =
    FP_RESULT_MARK | FP_INEXACT | FP_UNDERFLOW | FP_OVERFLOW | FP_INVALID | FP_UNIMPLEMENTED;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "korva_softfp_fuzz: %s\n", what);
        std::abort();
    }
}

void CheckStatus(FpStatus status) {
    Check((status & ~kDefinedBits) == 0, "status word with undefined bits");
}

// model carries the result's bits in 64 bits whatever the format: a single is zero-extended, a
// double is passed as high word, then low word. HostDifference answers with an empty string when
// the two sides agree, and any other text is printed before the abort.
void CheckHost(const fp_test::ResultFormat& f, std::uint64_t model, FpStatus status,
               const fp_test::HostResult& host) {
    const std::string why = fp_test::HostDifference(f, model, status, host);
    if (!why.empty()) {
        std::fprintf(stderr, "korva_softfp_fuzz: differs from the host: %s\n", why.c_str());
        std::abort();
    }
}

// An all-ones exponent alone is infinity, so the fraction must be non-zero too: 0x7F800000 is not
// a NaN, 0x7F800001 is. The sign bit is ignored.
bool SingleNaN(std::uint32_t v) {
    return (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF) != 0;
}
bool DoubleNaN(std::uint64_t v) {
    // The shift drops the sign and the 11 exponent bits and leaves the 52 fraction bits, so
    // infinity gives zero here and is not taken for a NaN.
    return (v & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (v << 12) != 0;
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;

    // Reads little-endian and moves the position on, so the order of calls decides which operand
    // gets which bytes. Past the end it yields zeros without moving: with only 34 12 (hex) left,
    // Take(4) returns 0x1234. bytes must not exceed 8, or the shift would reach the width of v.
    std::uint64_t Take(unsigned bytes) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(at < size ? data[at++] : 0) << (8 * i);
        return v;
    }
};

// Runs the model first, then the same operation on the host, and compares value and flags. op is 0
// to 3, with 3 the fused multiply-add, the one operation that uses c and the options.
void HostSingle(unsigned op, std::uint32_t mode, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                unsigned options) {
    const std::uint32_t subtract = options & 1, negate = options >> 1 & 1,
                        addOne = options >> 2 & 1;
    std::uint32_t out = 0;
    FpStatus status = 0;
    fp_test::HostResult host;
    switch (op) {
    case 0:
        FpAddSingle(a, b, &out, 0, mode, 1, &status);
        break;
    case 1:
        FpSubSingle(a, b, &out, 0, mode, 1, &status);
        break;
    case 2:
        FpMulSingle(a, b, &out, 0, mode, 1, &status);
        break;
    default:
        // Fused operations with a NaN operand are not compared at all, while add, subtract and
        // multiply are still compared with NaN operands.
        if (SingleNaN(a) || SingleNaN(b) || SingleNaN(c))
            return;
        FpFmaSingle(a, b, c, &out, subtract, negate, addOne, 0, mode, 1, &status);
        // Done only after the model has seen the original c: the host has no such options, so they
        // are folded into its third operand, which the lambda below reads by reference. With
        // subtract and addOne both set, c becomes 0xBF800000 (-1.0) and the host computes a * b -
        // 1.
        c = (addOne ? 0x3F800000u : c) ^ (subtract ? 0x80000000u : 0);
        break;
    }
    CheckStatus(status);
    host = fp_test::RunOnHost(mode, [&] {
        // The volatile reads and the volatile store of r keep the arithmetic inside the lambda, so
        // it cannot be moved out to where another rounding mode applies.
        volatile float x = fp_test::AsFloat(a), y = fp_test::AsFloat(b), z = fp_test::AsFloat(c);
        volatile float r = op == 0 ? x + y : op == 1 ? x - y : op == 2 ? x * y : std::fmaf(x, y, z);
        return static_cast<std::uint64_t>(fp_test::Bits(static_cast<float>(r)));
    });
    // The sign is flipped on the rounded result, not on an operand, because under a directed mode
    // negating before rounding would round the other way. The NaN test is still needed after the
    // early return above: infinity times zero makes a NaN from operands that are not NaNs.
    if (op == 3 && negate && !SingleNaN(static_cast<std::uint32_t>(host.bits)))
        host.bits ^= 0x80000000u;
    CheckHost(fp_test::kSingleResult, out, status, host);
}

// The double counterpart of HostSingle, with the same treatment of NaNs, c and negate. The model
// takes doubles as two words, low word first: 1.0 is passed as {0, 0x3FF00000}.
void HostDouble(unsigned op, std::uint32_t mode, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                unsigned options) {
    const std::uint32_t subtract = options & 1, negate = options >> 1 & 1,
                        addOne = options >> 2 & 1;
    const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a),
                                 static_cast<std::uint32_t>(a >> 32)};
    const std::uint32_t bw[2] = {static_cast<std::uint32_t>(b),
                                 static_cast<std::uint32_t>(b >> 32)};
    const std::uint32_t cw[2] = {static_cast<std::uint32_t>(c),
                                 static_cast<std::uint32_t>(c >> 32)};
    std::uint32_t out[2] = {0, 0};
    FpStatus status = 0;
    switch (op) {
    case 0:
        FpAddDouble(aw, bw, out, 0, mode, 1, &status);
        break;
    case 1:
        FpSubDouble(aw, bw, out, 0, mode, 1, &status);
        break;
    case 2:
        FpMulDouble(aw, bw, out, 0, mode, 1, &status);
        break;
    default:
        if (DoubleNaN(a) || DoubleNaN(b) || DoubleNaN(c))
            return;
        FpFmaDouble(aw, bw, cw, out, subtract, negate, addOne, 0, mode, 1, &status);
        c = (addOne ? 0x3FF0000000000000ull : c) ^ (subtract ? 1ull << 63 : 0);
        break;
    }
    CheckStatus(status);
    fp_test::HostResult host = fp_test::RunOnHost(mode, [&] {
        volatile double x = fp_test::AsDouble(a), y = fp_test::AsDouble(b),
                        z = fp_test::AsDouble(c);
        volatile double r = op == 0 ? x + y : op == 1 ? x - y : op == 2 ? x * y : std::fma(x, y, z);
        return fp_test::Bits(static_cast<double>(r));
    });
    if (op == 3 && negate && !DoubleNaN(host.bits))
        host.bits ^= 1ull << 63;
    CheckHost(fp_test::kDoubleResult, (static_cast<std::uint64_t>(out[1]) << 32) | out[0], status,
              host);
}

// Uses the same bits in several roles: d is a double and a 64-bit integer, s is a single and a
// 32-bit integer.
void HostConversions(std::uint32_t mode, std::uint32_t s, std::uint64_t d) {
    const std::uint32_t dw[2] = {static_cast<std::uint32_t>(d),
                                 static_cast<std::uint32_t>(d >> 32)};
    std::uint32_t single = 0, pair[2] = {0, 0};
    FpStatus status = 0;
    FpDoubleToSingle(dw, &single, mode, 1, &status);
    CheckHost(fp_test::kSingleResult, single, status, fp_test::RunOnHost(mode, [&] {
                  volatile double x = fp_test::AsDouble(d);
                  volatile float r = static_cast<float>(x);
                  return static_cast<std::uint64_t>(fp_test::Bits(static_cast<float>(r)));
              }));
    // Cleared before each conversion, so that flags raised by the previous one do not enter this
    // comparison.
    status = 0;
    FpSingleToDouble(s, pair, mode, 1, &status);
    CheckHost(fp_test::kDoubleResult, (static_cast<std::uint64_t>(pair[1]) << 32) | pair[0], status,
              fp_test::RunOnHost(mode, [&] {
                  volatile float x = fp_test::AsFloat(s);
                  volatile double r = x;
                  return fp_test::Bits(static_cast<double>(r));
              }));
    status = 0;
    FpInt64ToDouble(dw, pair, mode, 1, &status);
    CheckHost(fp_test::kDoubleResult, (static_cast<std::uint64_t>(pair[1]) << 32) | pair[0], status,
              fp_test::RunOnHost(mode, [&] {
                  // Integers beyond 53 significant bits do not fit a double, so the mode matters
                  // here: 2^53 + 1 becomes either 2^53 or 2^53 + 2. The 32-bit conversion below
                  // meets the same at 2^24 + 1.
                  volatile std::int64_t x = static_cast<std::int64_t>(d);
                  volatile double r = static_cast<double>(x);
                  return fp_test::Bits(static_cast<double>(r));
              }));
    status = 0;
    FpInt32ToSingle(static_cast<std::int32_t>(s), &single, mode, 1, &status);
    CheckHost(fp_test::kSingleResult, single, status, fp_test::RunOnHost(mode, [&] {
                  volatile std::int32_t x = static_cast<std::int32_t>(s);
                  volatile float r = static_cast<float>(x);
                  return static_cast<std::uint64_t>(fp_test::Bits(static_cast<float>(r)));
              }));
    // Float to integer where the host's result is defined: in range.
    const double value = fp_test::AsDouble(d);
    // The bound lies a little under 2^63 (about 9.223e18), beyond which llrint has no defined
    // result. NaNs and infinities are excluded by isfinite.
    if (std::isfinite(value) && std::fabs(value) < 9.2e18) {
        status = 0;
        FpDoubleToInt64(dw, pair, 0, mode, &status);
        CheckHost(fp_test::kIntegerResult, (static_cast<std::uint64_t>(pair[1]) << 32) | pair[0],
                  status, fp_test::RunOnHost(mode, [&] {
                      volatile double x = value;
                      // llrint follows the current rounding mode, where a cast would always
                      // truncate: 2.5 gives 2 to nearest and 3 upward.
                      volatile long long r = std::llrint(static_cast<double>(x));
                      return static_cast<std::uint64_t>(r);
                  }));
    }
}

// Every other operation, for the sanitizers and the status word's bits.
void Others(unsigned op, std::uint32_t mode, Input& in) {
    const std::uint64_t a = in.Take(8), b = in.Take(8), c = in.Take(8);
    const std::uint32_t options = static_cast<std::uint32_t>(in.Take(1));
    // Braced initialisers are evaluated left to right, so the four words are taken in input order;
    // as function arguments their order would not be fixed.
    std::uint32_t acc[4] = {
        static_cast<std::uint32_t>(in.Take(4)), static_cast<std::uint32_t>(in.Take(4)),
        static_cast<std::uint32_t>(in.Take(4)), static_cast<std::uint32_t>(in.Take(4))};
    const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a),
                                 static_cast<std::uint32_t>(a >> 32)};
    const std::uint32_t bw[2] = {static_cast<std::uint32_t>(b),
                                 static_cast<std::uint32_t>(b >> 32)};
    const std::uint32_t cw[2] = {static_cast<std::uint32_t>(c),
                                 static_cast<std::uint32_t>(c >> 32)};
    const std::uint32_t quad[4] = {aw[0], aw[1], bw[0], bw[1]};
    // Shares its last two words with acc, so the second quad operand and the accumulator are not
    // independent.
    const std::uint32_t quad2[4] = {cw[0], cw[1], acc[0], acc[1]};
    std::uint32_t out[4] = {0, 0, 0, 0};
    std::uint16_t half = 0;
    std::int32_t i32 = 0;
    // Option bit 0 starts the operations on a status word that already has flags set. Both are in
    // kDefinedBits, so the final check holds for either start.
    FpStatus status = static_cast<FpStatus>(options & 1 ? FP_RESULT_MARK | FP_INEXACT : 0);
    const std::uint32_t o1 = options >> 1 & 1, o2 = options >> 2 & 1, o3 = options >> 3 & 1,
                        o4 = options >> 4 & 1;
    // op arrives as 0 to 245, and the remainder spreads it over the twelve cases: a first input
    // byte of 255 gives 245 and so case 5.
    switch (op % 12) {
    case 0:
        FpCompareSingle(aw[0], bw[0], o1, o2, o3, &status);
        FpCompareDouble(aw, bw, o1, o2, o3, &status);
        break;
    case 1:
        FpMinSingle(aw[0], bw[0], out, &status);
        FpMaxDouble(aw, bw, out, &status);
        break;
    case 2:
        FpMulAddSingle(aw[0], bw[0], cw[0], out, o1, o2, o3, mode, 1, &status);
        FpMulAddDouble(aw, bw, cw, out, o1, o2, o3, mode, 1, &status);
        break;
    case 3:
        // The argument after the three options is 1 here and 0 in the host comparisons, so this
        // setting is run only for the sanitizers and the status check.
        FpFmaSingle(aw[0], bw[0], cw[0], out, o1, o2, o3, 1, mode, 1, &status);
        FpFmaDouble(aw, bw, cw, out, o1, o2, o3, 1, mode, 1, &status);
        break;
    case 4:
        FpSingleToHalf(aw[0], &half, mode, 1, &status);
        FpDoubleToHalf(aw, &half, mode, 1, &status);
        FpHalfToSingle(bw[0], out, mode, 1, &status);
        FpHalfToDouble(bw[0], out, mode, 1, &status);
        break;
    case 5:
        // The masks keep the fixed-point position within 0 to 31 for the 32-bit forms and 0 to 63
        // for the 64-bit ones.
        FpSingleToFixed32(aw[0], cw[0] & 31, &i32, mode, &status);
        FpDoubleToFixed32(aw, cw[0] & 31, &i32, mode, &status);
        FpDoubleToFixed64(aw, cw[0] & 63, out, mode, &status);
        FpFixed32ToSingle(static_cast<std::int32_t>(bw[0]), cw[1] & 31, out, mode, 1, &status);
        FpFixed64ToDouble(bw, cw[1] & 63, out, mode, 1, &status);
        FpSingleToInt32(aw[0], &i32, o1, mode, &status);
        FpDoubleToInt32(aw, &i32, o1, mode, &status);
        break;
    case 6:
        FpQuadToSingle(quad, out, mode, 1, &status);
        FpQuadToDouble(quad, out, mode, 1, &status);
        break;
    case 7:
        FpMulAccSingle(aw[0], bw[0], cw[0], acc, out, o1, o2, o3, o4, mode, 1, &status);
        // The comparison is on the whole word, so a NaN with the sign bit set, such as 0xFFC00000,
        // fails as well.
        Check(!SingleNaN(out[0]) || out[0] == 0x7FC00000u,
              "a NaN other than the default left the accumulator");
        break;
    case 8:
        FpMulAccDouble(aw, bw, cw, acc, out, o1, o2, o3, o4, mode, 1, &status);
        break;
    case 9:
        (o1 ? FpSubQuadToWide : FpAddQuadToWide)(quad, quad2, out, o2, mode, 1, &status);
        break;
    case 10: {
        std::uint32_t r[4];
        FpWideToRegisters(acc[0], acc[1], acc[2], acc[3], &r[0], &r[1], &r[2], &r[3], o1);
        // The top bit of the first register must repeat the o1 passed in, and the low six bits of
        // the last must be zero. The words then go back through the inverse call with the same o1.
        Check((r[3] & 0x3F) == 0 && r[0] >> 31 == o1, "register form with stray bits");
        FpWideFromRegisters(&r[0], &r[1], &r[2], &r[3], out, o1);
        Check((out[0] & 0x7F) == 0, "accumulator with stray low bits");
        break;
    }
    default: {
        // Taken after the seeding above, so with option bit 0 set the check also notices flags
        // being cleared, not just added.
        const FpStatus before = status;
        const FpWords4 w =
            FpPackWide128(FpUnpackWide128(acc[0], acc[1], acc[2], acc[3]), mode, 1, &status);
        Check(status == before, "the wide format changed the status word");
        Check((w[0] & 0x7F) == 0, "wide encoding with stray low bits");
        break;
    }
    }
    // One check serves every case. The calls in a case share the status word, so a failure does
    // not tell which of them set the bit.
    CheckStatus(status);
}

} // namespace

// Input: the operation, the rounding mode and options, then the operands' bytes (little-endian;
// a short input reads as zeros).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both control bytes must exist, since they are read directly and not through Take; operands
    // start at offset 2.
    if (size < 2)
        return 0;
    Input in{data, size, 2};
    const unsigned op = data[0];
    // The second byte holds the mode in its low two bits and the options above them: 0x16 gives
    // mode 2 and options 5, which is subtract with addOne. Only the single and double arithmetic
    // uses these options; Others takes its own from the input.
    const std::uint32_t mode = data[1] & 3;
    const unsigned options = data[1] >> 2;
    if (op < 4) {
        const std::uint32_t a = static_cast<std::uint32_t>(in.Take(4)),
                            b = static_cast<std::uint32_t>(in.Take(4));
        HostSingle(op, mode, a, b, static_cast<std::uint32_t>(in.Take(4)), options);
    } else if (op < 8) {
        const std::uint64_t a = in.Take(8), b = in.Take(8);
        HostDouble(op - 4, mode, a, b, in.Take(8), options);
    } else if (op < 10) {
        const std::uint32_t s = static_cast<std::uint32_t>(in.Take(4));
        HostConversions(mode, s, in.Take(8));
    } else {
        Others(op - 10, mode, in);
    }
    return 0;
}
