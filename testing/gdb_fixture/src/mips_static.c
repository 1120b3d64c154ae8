/* A static MIPS Linux program for qemu's gdb stub: known words and text, a function to break on
   (fixture_marker), then FIXTURE_TICKS calls of fixture_tick, the loop a board demo's tick runs;
   it exits with the sum of the ticks' arguments (fixture_ticks). Given any argument it keeps
   calling fixture_tick(0) after that, for interrupt tests and breakpoints hit without end.
   Built on the C library for o32, and freestanding for n64 (FIXTURE_FREESTANDING), where the
   cross tool chain has no static C library. */

#define FIXTURE_TICKS 5

volatile unsigned int fixture_words[8] = {0x12345678u, 0x9abcdef0u, 0xdeadbeefu, 0x01020304u,
                                          0xcafef00du, 0x0badc0deu, 0x00000000u, 0xffffffffu};
const char fixture_text[] = "gdb fixture text";
volatile int fixture_ticks;
volatile int fixture_marker_result;

__attribute__((noinline)) void fixture_tick(int n) {
    fixture_ticks += n;
}

__attribute__((noinline)) int fixture_marker(int a, int b) {
    return a * b + (int)fixture_words[3];
}

int main(int argc, char** argv) {
    (void)argv;
    fixture_marker_result = fixture_marker(6, 7);
    for (int i = 0; i < FIXTURE_TICKS; ++i)
        fixture_tick(i + 1);
    while (argc > 1)
        fixture_tick(0);
    return fixture_ticks;
}

#ifdef FIXTURE_FREESTANDING
/* n64 entry: argc at the stack pointer, argv after it; main's value goes to exit (5058). */
__asm__(".text\n"
        ".globl _start\n"
        ".type _start, @function\n"
        "_start:\n"
        "  ld $4, 0($29)\n"
        "  daddiu $5, $29, 8\n"
        "  jal main\n"
        "  move $4, $2\n"
        "  li $2, 5058\n"
        "  syscall\n"
        ".size _start, . - _start\n");
#endif
