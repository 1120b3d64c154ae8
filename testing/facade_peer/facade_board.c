/* The board program of the facade's end-to-end tests. Its table has known contents in .data, so
   the tests compare what they read through the facade with objdump's dump of the same file; the
   loop counts in facade_counter and copies facade_mailbox to facade_echo, so a word written
   while the core is stopped shows once it runs again. Each pass hands the count to facade_hit,
   where the tests plant breakpoints and read the argument register. */

#define FACADE_WORD(i) (0x9E3779B9u * ((i) + 1u))

unsigned facade_table[32] = {
    FACADE_WORD(0),  FACADE_WORD(1),  FACADE_WORD(2),  FACADE_WORD(3),  FACADE_WORD(4),
    FACADE_WORD(5),  FACADE_WORD(6),  FACADE_WORD(7),  FACADE_WORD(8),  FACADE_WORD(9),
    FACADE_WORD(10), FACADE_WORD(11), FACADE_WORD(12), FACADE_WORD(13), FACADE_WORD(14),
    FACADE_WORD(15), FACADE_WORD(16), FACADE_WORD(17), FACADE_WORD(18), FACADE_WORD(19),
    FACADE_WORD(20), FACADE_WORD(21), FACADE_WORD(22), FACADE_WORD(23), FACADE_WORD(24),
    FACADE_WORD(25), FACADE_WORD(26), FACADE_WORD(27), FACADE_WORD(28), FACADE_WORD(29),
    FACADE_WORD(30), FACADE_WORD(31),
};
const char facade_banner[] = "facade board program";

volatile unsigned facade_counter;
volatile unsigned facade_mailbox;
volatile unsigned facade_echo;
volatile unsigned facade_last_hit;

__attribute__((noinline)) void facade_hit(unsigned count) {
    facade_last_hit = count ^ facade_mailbox;
}

/* Called by the debugger's expression evaluator in the target, never by the program. */
__attribute__((noinline)) int facade_add(int a, int b) {
    return a + b;
}

__attribute__((noinline)) void facade_tick(void) {
    facade_counter = facade_counter + 1u;
    facade_echo = facade_mailbox;
    facade_hit(facade_counter);
}

#ifdef FACADE_BOARD_LINUX
/* The same passes as a static Linux program for qemu-user (no C library): a few passes, then
   exit. */
void __start(void) {
    for (int pass = 0; pass < 4; ++pass) {
        facade_tick();
    }
    register long v0 __asm__("$2") = 4001; /* exit */
    register long a0 __asm__("$4") = 0;
    __asm__ volatile("syscall" : "+r"(v0) : "r"(a0) : "memory");
    for (;;) {
    }
}
#else
int main(void) {
    for (;;) {
        facade_tick();
    }
    return 0;
}
#endif
