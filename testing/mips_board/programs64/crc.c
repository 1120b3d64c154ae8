/* Checksums: table-driven CRC-32 (reflected, 0xEDB88320), a bitwise CRC-64 (ECMA-182) and
 * Adler-32 over a generated buffer, read with loads of every width. */

/* The long-running variant for the speed benchmark: about 100 million instructions. */
#ifdef LONG_RUN
#define ROUNDS 800
#endif

#include "user_program.h"

#define SIZE 2048

static u8 buffer[SIZE];
static u32 table[256];

static void make_table(void) {
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
}

static u32 crc32(const u8* data, size_t size) {
    u32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static u64 crc64(const u8* data, size_t size) {
    u64 c = 0;
    for (size_t i = 0; i < size; ++i) {
        c ^= (u64)data[i] << 56;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000000000000000ull) ? (c << 1) ^ 0x42F0E1EBA9EA3693ull : c << 1;
    }
    return c;
}

static u32 adler32(const u8* data, size_t size) {
    u32 a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

/* Sums of the buffer as halfwords, words and doublewords (aligned loads of each width). */
static u64 wide_sums(void) {
    const u16* h = (const u16*)buffer;
    const u32* w = (const u32*)buffer;
    const u64* d = (const u64*)buffer;
    u64 sum = 0;
    for (int i = 0; i < SIZE / 2; ++i)
        sum += h[i];
    for (int i = 0; i < SIZE / 4; ++i)
        sum ^= (u64)w[i] << (i & 31);
    for (int i = 0; i < SIZE / 8; ++i)
        sum += d[i] >> (i & 15);
    return sum;
}

int main(void) {
    u64 results[4 * ROUNDS];
    u32 seed = 12345;
    make_table();
    for (int round = 0; round < ROUNDS; ++round) {
        for (int i = 0; i < SIZE; ++i) {
            seed = seed * 1103515245u + 12345u;
            buffer[i] = (u8)(seed >> 16);
        }
        results[4 * round] = crc32(buffer, SIZE);
        results[4 * round + 1] = crc64(buffer, SIZE / 4);
        results[4 * round + 2] = adler32(buffer, SIZE);
        results[4 * round + 3] = wide_sums();
    }
    report(results, sizeof results);
    report(table, sizeof table);
    return (int)(results[0] & 0x7F);
}
