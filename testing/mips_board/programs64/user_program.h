#ifndef USER_PROGRAM_H
#define USER_PROGRAM_H

/* Small static MIPS64 Linux programs for comparing the board's core with QEMU user mode. Each
 * defines main(), which reports its results through report() (descriptor 3) and returns the exit
 * code. ROUNDS repeats the work: once for tests, many times for the speed benchmark. */

#ifndef ROUNDS
#define ROUNDS 1
#endif

typedef unsigned long size_t;
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long i64;
typedef int i32;

void report(const void* data, size_t size);
int main(void);

/* The library calls GCC may emit for plain C. */
void* memcpy(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);

#endif
