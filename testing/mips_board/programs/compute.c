#include "compute.h"

/* CRC-32 (reflected, 0xEDB88320) over a buffer filled by a linear congruential generator, mixed
   with Fibonacci numbers over a table and a few divisions, so that loads, stores, branches,
   shifts, multiplications and divisions all count. */

static unsigned crc_table[256];
static unsigned char message[2048];
static unsigned fibonacci[48];

static void make_crc_table(void) {
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static unsigned crc32(const unsigned char* data, unsigned size) {
    unsigned c = 0xFFFFFFFFu;
    for (unsigned i = 0; i < size; ++i)
        c = crc_table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

unsigned compute(void) {
    make_crc_table();
    unsigned seed = 12345u;
    for (unsigned i = 0; i < sizeof message; ++i) {
        seed = seed * 1103515245u + 12345u;
        message[i] = (unsigned char)(seed >> 16);
    }
    fibonacci[0] = 0;
    fibonacci[1] = 1;
    for (unsigned i = 2; i < 48; ++i)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];

    unsigned result = 0;
    for (unsigned round = 0; round < 8; ++round) {
        message[round * 7u] ^= (unsigned char)fibonacci[round + 20];
        result = result * 33u + crc32(message, sizeof message);
        result ^= fibonacci[(result >> 3) % 48u] / (round + 3u);
    }
    return result;
}
