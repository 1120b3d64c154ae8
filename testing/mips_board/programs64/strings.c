/* String routines: length, compare, search, reverse, number formatting and parsing, and a
 * word count, over generated text; byte loads and stores at every alignment. */

/* The long-running variant for the speed benchmark: about 100 million instructions. */
#ifdef LONG_RUN
#define ROUNDS 4000
#endif

#include "user_program.h"

#define TEXT 1024

/* The extra byte leaves room for a terminator after TEXT characters. */
static char text[TEXT + 1];
static char output[4096];

static size_t length(const char* s) {
    const char* p = s;
    while (*p)
        ++p;
    return (size_t)(p - s);
}

/* The first differing bytes are subtracted as unsigned, so the sign does not depend on whether
   char is signed. A prefix is smaller: "ab" against "abc" gives 0 - 99 = -99. */
static int compare(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (int)(u8)*a - (int)(u8)*b;
}

/* Returns null when c does not occur before the terminator. */
static const char* find(const char* s, char c) {
    for (; *s; ++s) {
        if (*s == c)
            return s;
    }
    return 0;
}

/* The test on n keeps j from wrapping to the largest size_t when the string is empty. */
static void reverse(char* s, size_t n) {
    for (size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j) {
        char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
}

/* Digits come out lowest first and are then reversed: -42 is written as "24-" and turned into
   "-42". Negating in unsigned arithmetic gives the smallest i64 its magnitude 2^63 without
   overflow. out needs up to 21 bytes: 20 characters and the terminator. */
static size_t format_signed(char* out, i64 value) {
    u64 magnitude = value < 0 ? 0 - (u64)value : (u64)value;
    size_t n = 0;
    do {
        out[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        out[n++] = '-';
    reverse(out, n);
    out[n] = 0;
    return n;
}

/* Stops at the first character that is not a digit; no digits give 0. The unsigned sum can hold
   2^63, so the smallest i64 reads back exactly. */
static i64 parse_signed(const char* s) {
    int negative = *s == '-';
    if (negative)
        ++s;
    u64 value = 0;
    while (*s >= '0' && *s <= '9')
        value = value * 10 + (u64)(*s++ - '0');
    return negative ? (i64)(0 - value) : (i64)value;
}

int main(void) {
    static const char words[][8] = {"alpha", "beta", "gamma", "delta", "mips",
                                    "sixty", "four", "debug", "x",     "ab"};
    u64 summary[8] = {0};
    size_t out = 0;
    u32 seed = 7;
    for (int round = 0; round < ROUNDS; ++round) {
        size_t n = 0;
        /* A word takes at most 5 letters and a separator, so n ends between 1015 and 1020. That
           leaves room for the terminator and keeps n nonzero for the seed % n below. */
        while (n + 9 < TEXT) {
            seed = seed * 1664525u + 1013904223u;
            const char* w = words[(seed >> 20) % 10];
            while (*w)
                text[n++] = *w++;
            text[n++] = (seed & 0x100) ? ' ' : ',';
        }
        text[n] = 0;
        summary[0] += length(text);
        int spaces = 0;
        /* The search resumes one past the hit, or it would find the same space for ever; p + 1 is
           at worst the terminator. */
        for (const char* p = find(text, ' '); p; p = find(p + 1, ' '))
            ++spaces;
        summary[1] += (u64)spaces;
        /* Start offsets of 0 to 15 vary the alignment of both strings. */
        summary[2] += (u64)(i64)compare(text + (seed & 15), text + ((seed >> 4) & 15));
        reverse(text, n);
        summary[3] ^= (u64)(u8)text[seed % n] << (round & 31);
        /* The smallest value is written as a subtraction because 9223372036854775808 does not fit
           a long long literal. */
        static const i64 numbers[] = {
            0, -1, 42, -9223372036854775807ll - 1, 9223372036854775807ll, 1000000, -65536};
        for (int i = 0; i < 7; ++i) {
            char digits[24];
            const i64 value = numbers[i] + round;
            size_t d = format_signed(digits, value);
            summary[4] += d;
            /* A number that reads back unchanged contributes 0, so a nonzero result, which becomes
               exit code 1, means a mismatch. */
            summary[5] ^= (u64)parse_signed(digits) ^ (u64)value;
            /* Counts the separator too; a number that does not fit is left out of output, though
               its length is already in summary[4]. */
            if (out + d + 1 < sizeof output) {
                memcpy(output + out, digits, d);
                out += d;
                output[out++] = ';';
            }
        }
    }
    summary[6] = out;
    report(summary, sizeof summary);
    report(output, out);
    report(text, TEXT);
    return (int)(summary[5] != 0);
}
