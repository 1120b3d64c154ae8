/* A structure of bit fields that the compiler keeps in registers: built at -O2, work() loads
   each field into a register of its own, and the debug information describes the structure
   with DW_OP_bit_piece of those registers. The calls go through a pointer the compiler cannot
   see through, so the fields stay in callee-saved registers across them. Built for the simulated
   board (its start-up code calls main) and as a Linux program for qemu-user entered at main;
   main calls work() for ever. */

struct flags {
    unsigned int mode : 3;
    signed int level : 5;
    unsigned int count : 12;
    signed int delta : 12;
};

volatile unsigned int g_sink;
/* The fields' values: mode 5, level -3, count 0xabc, delta -1930. */
volatile unsigned int g_source[4] = {5, 0x1d, 0xabc, 0x876};

static void consume(unsigned int value) {
    g_sink = value;
}

void (*volatile g_consume)(unsigned int) = consume;

__attribute__((noinline)) unsigned int work(void) {
    struct flags s;
    s.mode = g_source[0];
    s.level = g_source[1];
    s.count = g_source[2];
    s.delta = g_source[3];
    g_consume(0);
    g_consume(s.mode ^ s.level ^ s.count ^ s.delta);
    return s.mode + s.level + s.count + s.delta;
}

int main(void) {
    for (;;)
        g_sink = work();
}
