/* Start-up and system calls for the user programs: a stack of their own (so the register
 * state does not depend on where the loader puts its stack), main(), then n64 exit. */

#include "user_program.h"

u64 user_stack[8192] __attribute__((aligned(16)));

__asm__(".text\n"
        ".globl __start\n"
        ".set push\n"
        ".set noreorder\n"
        "__start:\n"
        "  lapc $29, user_stack + 8 * 8192\n"
        "  balc main\n"
        "  move $4, $2\n"
        "  li $2, 5058\n"
        "  syscall\n"
        ".set pop\n");

void report(const void* data, size_t size) {
    register u64 number __asm__("$2") = 5001;
    register u64 descriptor __asm__("$4") = 3;
    register const void* buffer __asm__("$5") = data;
    register size_t count __asm__("$6") = size;
    __asm__ volatile("syscall"
                     : "+r"(number), "+r"(descriptor), "+r"(buffer), "+r"(count)
                     :
                     /* What the kernel may change across a system call. */
                     : "$1", "$3", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
                       "$24", "$25", "memory");
}

void* memcpy(void* destination, const void* source, size_t size) {
    u8* to = destination;
    const u8* from = source;
    while (size-- != 0)
        *to++ = *from++;
    return destination;
}

void* memset(void* destination, int value, size_t size) {
    u8* to = destination;
    while (size-- != 0)
        *to++ = (u8)value;
    return destination;
}
