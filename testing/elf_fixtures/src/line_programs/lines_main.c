/* The line fixtures' program: a start that calls across units, loops and a header's inline
   code. */
#include "lines_shared.h"
#include "parts/lines_part.h"

volatile int lines_sink;

static int lines_collatz(int value) {
    int steps = 0;
    while (value != 1 && steps < 1000) {
        value = lines_shared_step(value);
        ++steps;
    }
    return steps;
}

void _start(void) {
    int total = 0;
    for (int i = 1; i < 20; ++i)
        total += lines_collatz(i);
    lines_sink = total + lines_part_sum(total, 7);
    for (;;)
        lines_sink++;
}
