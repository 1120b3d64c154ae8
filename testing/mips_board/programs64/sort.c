/* Sorting: a quicksort and an insertion sort of pseudo-random 64-bit values, signed and
 * unsigned, checked against each other; reports the sorted arrays' digests. */

/* The long-running variant for the speed benchmark: about 100 million instructions. */
#ifdef LONG_RUN
#define ROUNDS 2500
#endif

#include "user_program.h"

#define COUNT 128

static u64 values[COUNT];
static i64 copy[COUNT];

/* The state must not be zero, since the shifts and XORs would keep it zero for ever; main starts
   from a nonzero constant. The multiplication shapes only the returned value, not the stored
   state. */
static u64 next_random(u64* state) {
    /* xorshift64* */
    u64 x = *state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    *state = x;
    return x * 0x2545F4914F6CDD1Dull;
}

/* Sorts a[low..high], both ends included; an empty or one-element range returns at once. The
   indexes are signed because j can end at low - 1, which is -1 for a range that starts at 0. */
static void quicksort(u64* a, long low, long high) {
    while (low < high) {
        u64 pivot = a[low + (high - low) / 2];
        long i = low, j = high;
        while (i <= j) {
            /* The strict comparisons stop both scans at values equal to the pivot, which keeps
               them inside the range without a bounds test. */
            while (a[i] < pivot)
                ++i;
            while (a[j] > pivot)
                --j;
            if (i <= j) {
                u64 t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        }
        /* Here j < i, and an element between them equals the pivot and is in place. Recursing into
           the smaller part and looping on the larger bounds the depth by log2 of the count, about
           7 for 128 values. */
        if (j - low < high - i) {
            quicksort(a, low, j);
            low = i;
        } else {
            quicksort(a, i, high);
            high = j;
        }
    }
}

static void insertion_sort(i64* a, long count) {
    for (long i = 1; i < count; ++i) {
        i64 v = a[i];
        long j = i - 1;
        /* j >= 0 is tested first so that a[-1] is never read. Equal values are not moved past each
           other. */
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

int main(void) {
    u64 state = 0x9E3779B97F4A7C15ull;
    u64 digest[4] = {0, 0, 0, 0};
    int failures = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        for (int i = 0; i < COUNT; ++i) {
            values[i] = next_random(&state);
            /* Every eighth value is shifted down to mix in small magnitudes: i = 56 leaves only
               the top 8 bits, while i = 64 shifts by 0. */
            if ((i & 7) == 0)
                values[i] >>= (i & 63);
            /* The same bits read as signed: a value with the top bit set sorts to the end of
               values but to the front of copy. */
            copy[i] = (i64)values[i];
        }
        quicksort(values, 0, COUNT - 1);
        insertion_sort(copy, COUNT);
        for (int i = 1; i < COUNT; ++i) {
            if (values[i - 1] > values[i] || copy[i - 1] > copy[i])
                ++failures;
        }
        for (int i = 0; i < COUNT; ++i) {
            /* The digests carry over from round to round, while the arrays reported at the end
               hold the last round only. The first and last digests depend on element order; the
               third is a plain sum. */
            digest[0] = digest[0] * 31 + values[i];
            digest[1] ^= (u64)copy[i] << (i & 31);
            digest[2] += values[i] >> 7;
            digest[3] = (digest[3] << 5 | digest[3] >> 59) ^ (u64)copy[i];
        }
    }
    report(digest, sizeof digest);
    report(values, sizeof values);
    report(copy, sizeof copy);
    return failures;
}
