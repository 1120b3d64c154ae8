#include "compute.h"
#include "linux_syscall.h"

/* The computation as a static Linux program for qemu-user (no C library): prints the result as
   eight hex digits and a newline. */

void __start(void) {
    const unsigned value = compute();
    char text[9];
    for (int i = 0; i < 8; ++i) {
        const unsigned nibble = (value >> (28 - 4 * i)) & 0xFu;
        text[i] = (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
    }
    text[8] = '\n';
    linux_syscall3(linux_sys_write, 1, (long)text, 9);
    linux_syscall3(linux_sys_exit, 0, 0, 0);
    for (;;) {
    }
}
