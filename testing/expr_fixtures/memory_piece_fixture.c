/* A structure local that the compiler splits at -O2 between a static in memory, registers and
   nothing: compose() copies a static into the first member and never reads that member again,
   so until the first call (which may change the static) the debug information says the member
   lives at the static's address (DW_OP_addr in the piece list); the second member is loaded
   into a callee-saved register, the third is never set (a piece with no location, optimized
   out), and the fourth is computed from the second (a DW_OP_stack_value piece). After the call
   the first member is kept nowhere too. The local spent lives in a register between its load
   and its store and is optimized out as a whole everywhere else. Built for the simulated board (its start-up code calls
   main) and as a Linux program for qemu-user entered at main; main calls compose() for ever and
   changes the static between the calls. */

struct quad {
    int kept;
    int held;
    int lost;
    int more;
};

volatile int g_sink;
volatile int g_inputs[2] = {123, 77};
static int s_kept = -9;

static void consume(int value) {
    g_sink = value;
}

void (*volatile g_consume)(int) = consume;

__attribute__((noinline)) int compose(void) {
    struct quad q;
    q.kept = s_kept;
    q.held = g_inputs[0];
    q.more = q.held * 3;
    int spent = g_inputs[1];
    g_sink = spent;
    g_consume(q.held);
    g_consume(0);
    return q.held;
}

int main(void) {
    for (;;) {
        g_sink = compose();
        s_kept += g_sink;
    }
}
