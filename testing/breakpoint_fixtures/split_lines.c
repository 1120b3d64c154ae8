/* The split-line fixture: at -O2 the compiler spreads some source lines over several pieces of
   code, and a breakpoint on such a line has one location per piece:

     split_scale's body is always inlined, into split_first and twice into split_second, so its
     first line has a piece in each copy ("split:inlined"), hit in the order main calls them;
     split_count's loop line stays in one piece ("split:loop").

   Built for the simulated board (the board programs' start-up code calls main) and as a static
   Linux program for qemu-user entered at main, from the same flags; main calls the functions in
   an endless loop and makes no system call. Tests find the marked lines in this file. */

volatile int split_sink;
volatile int split_seed = 5;
int split_rounds;

static inline __attribute__((always_inline)) int split_scale(int value) {
    int scaled = value * split_seed + split_rounds; /* split:inlined */
    return scaled ^ (value >> 1);
}

__attribute__((noipa)) int split_first(int value) {
    return split_scale(value) + 3;
}

__attribute__((noipa)) int split_second(int value) {
    int low = split_scale(value & 7);
    int high = split_scale(value >> 3);
    return low - high;
}

__attribute__((noipa)) int split_count(int rounds) {
    int sum = 0;
    for (int i = 0; i < rounds; ++i) { /* split:loop */
        sum += split_seed * i;
    }
    return sum;
}

int main(void) {
    for (;;) {
        split_sink = split_first(split_rounds);
        split_sink = split_second(split_rounds + 11);
        split_sink = split_count((split_rounds & 3) + 1);
        ++split_rounds;
    }
}
