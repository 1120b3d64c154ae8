/* A microMIPS function whose last instruction is a call that does not return, placed last in
   the program's code, beside a standard MIPS entry point. */

int state;

void check(int value);

__attribute__((nomicromips)) void _start(void) {
    check(state + 1);
}

__attribute__((noreturn, noinline)) void abort(void) {
    for (;;) {
    }
}

__attribute__((noinline)) void check(int value) {
    if (value != state)
        state = value;
    abort();
}
