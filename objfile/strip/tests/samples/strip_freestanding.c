/* A program without a C library, with initialised, read-only and zeroed data; it writes a line
   and exits with a status from its computation. */
#include "testing/mips_board/programs/linux_syscall.h"

int counter = 3;
const char greeting[] = "stripped\n";
static int zeroed[16];

__attribute__((noinline)) int step(int x) {
    zeroed[x & 15] += x;
    return x * 3 + greeting[x & 7] + zeroed[(x + 1) & 15];
}

void _start(void) {
    for (int i = 0; i < 10; ++i)
        counter = step(counter) & 0xFFFF;
    linux_syscall3(linux_sys_write, 1, (long)greeting, sizeof greeting - 1);
    linux_syscall3(linux_sys_exit, counter % 100, 0, 0);
    for (;;)
        ;
}
