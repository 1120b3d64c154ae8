/* 64-bit arithmetic: multiplies (with the high halves through __int128), signed and unsigned
 * division and remainder (including by -1 and of the smallest value), shifts and rotates by
 * every amount, bit counts, byte swaps and bit-field inserts, mixed 32/64-bit. */

/* The long-running variant for the speed benchmark: about 100 million instructions. */
#ifdef LONG_RUN
#define ROUNDS 1000
#endif

#include "user_program.h"

/* Used for both loops of main, so a round covers 24 * 24 = 576 ordered pairs; i and j also serve
   as shift counts there. */
#define VALUES 24

static const u64 seeds[VALUES] = {
    0,
    1,
    2,
    3,
    7,
    0xFF,
    0x7FFFFFFF,
    0x80000000,
    0xFFFFFFFF,
    0x100000000ull,
    0x7FFFFFFFFFFFFFFFull,
    0x8000000000000000ull,
    0xFFFFFFFFFFFFFFFFull,
    0xFFFFFFFFFFFFFFFEull,
    0x0123456789ABCDEFull,
    0xFEDCBA9876543210ull,
    0xDEADBEEFCAFEBABEull,
    0x5555555555555555ull,
    0xAAAAAAAAAAAAAAAAull,
    12345678901234567ull,
    0xFFFFFFFF80000000ull,
    0x00000000FFFF0000ull,
    1000000007,
    0x8000000000000001ull,
};

/* main fills the first 16 entries and reports the whole array, so the other 48 go out as zeros. */
static u64 results[64];

/* Shifts left until the top bit is set. Zero has to be answered first: it stays zero under every
   shift, so the loop would never end. */
static int clz64(u64 x) {
    int n = 0;
    if (x == 0)
        return 64;
    while (!(x & 0x8000000000000000ull)) {
        x <<= 1;
        ++n;
    }
    return n;
}

/* x & (x - 1) clears the lowest set bit, so the loop runs once per one bit: 12 becomes 8, then 0,
   giving 2. */
static int ones(u64 x) {
    int n = 0;
    for (; x != 0; x &= x - 1)
        ++n;
    return n;
}

/* Both counts are masked to 0..63 because a shift by 64 is undefined in C. With n = 0 both shifts
   are by 0 and x | x is x. */
static u64 rotate_left(u64 x, unsigned n) {
    return (x << (n & 63)) | (x >> ((64 - n) & 63));
}

int main(void) {
    u64 acc[16] = {0};
    for (int round = 0; round < ROUNDS; ++round) {
        for (int i = 0; i < VALUES; ++i) {
            for (int j = 0; j < VALUES; ++j) {
                const u64 a = seeds[i] + (u64)round, b = seeds[j];
                const i64 sa = (i64)a, sb = (i64)b;
                acc[0] += a * b;
                /* The unsigned and signed high halves differ once a top bit is set: with both
                   operands all ones, this one gives 0xFFFFFFFFFFFFFFFE, while the signed product
                   (-1 * -1 = 1) gives 0. */
                acc[1] ^= (u64)(((unsigned __int128)a * b) >> 64);
                acc[2] += (u64)(((__int128)sa * sb) >> 64);
                if (b != 0) {
                    acc[3] += a / b;
                    acc[4] ^= a % b;
                    /* The smallest value divided by -1 would be 2^63, which i64 cannot hold, so C
                       leaves both the quotient and the remainder undefined. */
                    if (!(sa == (i64)0x8000000000000000ull && sb == -1)) {
                        acc[5] += (u64)(sa / sb);
                        acc[6] ^= (u64)(sa % sb);
                    }
                }
                const u32 a32 = (u32)a, b32 = (u32)b;
                if (b32 != 0) {
                    /* A divisor of -1 is replaced by 1: the remainder is 0 either way, and the
                       undefined case of the smallest i32 is avoided. */
                    acc[7] += a32 / b32 + (u64)(i64)((i32)a32 % ((i32)b32 == -1 ? 1 : (i32)b32));
                }
                /* The product wraps at 32 bits and is then sign-extended: 0x7FFFFFFF * 2 is
                   0xFFFFFFFE, which adds -2. */
                acc[8] += (u64)(i64)(i32)(a32 * b32);
                acc[9] ^= rotate_left(a, (unsigned)j) + (a >> (j & 63)) + (u64)(sa >> (i & 63));
                acc[10] += (u64)(i64)((i32)a32 >> (j & 31)) + (a32 << (i & 31));
                acc[11] += (u64)clz64(a ^ b) + (u64)ones(a & b);
                acc[12] ^= __builtin_bswap64(a) + __builtin_bswap32(b32);
                acc[13] += (a & 0xFFFF0000FFFFull) | ((b & 0xFF) << 40);
                acc[14] += (u64)(sa < sb) + (u64)(a < b) * 2 + (u64)((i32)a32 < (i32)b32) * 4;
                /* Multiplying the previous value makes this sum depend on the order of the pairs,
                   unlike the plain sums and XORs above. */
                acc[15] = acc[15] * 6364136223846793005ull + (a ^ (b >> 3));
            }
        }
    }
    for (int i = 0; i < 16; ++i)
        results[i] = acc[i];
    report(results, sizeof results);
    /* Keeps the exit code within 0..63. */
    return (int)(acc[15] & 0x3F);
}
