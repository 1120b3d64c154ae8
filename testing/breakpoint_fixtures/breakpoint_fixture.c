/* The conditional-breakpoint tests' program: main calls bp_pass with the pass number 1, 2, 3 ...
   for ever, and bp_pass keeps a count of the passes and a running sum of the squares.

   Built for the simulated board (with the board programs' start-up code, which calls main) and
   as a static Linux program for qemu-user entered at main; neither makes a system call, so the
   same code runs alike under both. The lines the tests stop at are marked "line:<name>". */

volatile unsigned int bp_passes;
volatile int bp_total;
int bp_last;

__attribute__((noipa)) int bp_pass(int i) {
    int square = i * i;
    bp_passes = bp_passes + 1u;
    bp_total = bp_total + square; /* line:pass */
    return square;
}

int main(void) {
    for (int i = 1;; ++i) {
        bp_last = bp_pass(i); /* line:call */
    }
    return 0;
}
