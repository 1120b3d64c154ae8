/* A Linux system call of up to three arguments from a MIPS program without a C library, for
   qemu-user. The call numbers differ by ABI (o32 from 4000, n64 from 5000); release 6 has no hi
   and lo registers for the kernel to clobber. */
#ifndef LINUX_SYSCALL_H
#define LINUX_SYSCALL_H

#if _MIPS_SIM == _ABIO32
enum { linux_sys_exit = 4001, linux_sys_write = 4004 };
#else
enum { linux_sys_exit = 5058, linux_sys_write = 5001 };
#endif

#if __mips_isa_rev >= 6
#define LINUX_SYSCALL_HI_LO
#else
#define LINUX_SYSCALL_HI_LO "hi", "lo",
#endif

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
                       "$25", LINUX_SYSCALL_HI_LO "memory");
    return v0;
}

#endif
