/* A program without a C library, with initialised, read-only and zeroed data; it writes a line
   and exits through the kernel's calls. */
#if _MIPS_SIM == _ABIO32
#define STRIP_SYS_WRITE 4004
#define STRIP_SYS_EXIT 4001
#else
#define STRIP_SYS_WRITE 5001
#define STRIP_SYS_EXIT 5058
#endif

/* Release 6 has no hi and lo registers. */
#if __mips_isa_rev >= 6
#define STRIP_HI_LO
#else
#define STRIP_HI_LO , "hi", "lo"
#endif

int counter = 3;
const char greeting[] = "stripped\n";
static int zeroed[16];

static long strip_syscall3(long number, long a, long b, long c) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
                       "$24", "$25" STRIP_HI_LO);
    return v0;
}

__attribute__((noinline)) int step(int x) {
    zeroed[x & 15] += x;
    return x * 3 + greeting[x & 7] + zeroed[(x + 1) & 15];
}

void _start(void) {
    for (int i = 0; i < 10; ++i)
        counter = step(counter) & 0xFFFF;
    strip_syscall3(STRIP_SYS_WRITE, 1, (long)greeting, sizeof greeting - 1);
    strip_syscall3(STRIP_SYS_EXIT, counter % 100, 0, 0);
    for (;;)
        ;
}
