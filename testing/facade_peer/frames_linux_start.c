/* Entry of the frame programs' Linux builds for qemu-user (no C library): main, then exit with
   its result. */
#include "linux_syscall.h"

int main(void);

void __start(void) {
    linux_syscall3(linux_sys_exit, main(), 0, 0);
    for (;;) {
    }
}
