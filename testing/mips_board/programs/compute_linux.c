#include "compute.h"

/* The computation as a static Linux program for qemu-user (no C library): prints the result as
   eight hex digits and a newline. */

static long linux_syscall3(long number, long a0, long a1, long a2) {
    register long v0 __asm__("$2") = number;
    register long r4 __asm__("$4") = a0;
    register long r5 __asm__("$5") = a1;
    register long r6 __asm__("$6") = a2;
    register long r7 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(r7)
                     : "r"(r4), "r"(r5), "r"(r6)
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo", "memory");
    return v0;
}

void __start(void) {
    enum { sys_exit = 4001, sys_write = 4004 };
    const unsigned value = compute();
    char text[9];
    for (int i = 0; i < 8; ++i) {
        const unsigned nibble = (value >> (28 - 4 * i)) & 0xFu;
        text[i] = (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
    }
    text[8] = '\n';
    linux_syscall3(sys_write, 1, (long)text, 9);
    linux_syscall3(sys_exit, 0, 0, 0);
    for (;;) {
    }
}
