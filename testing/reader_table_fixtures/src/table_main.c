/*
 * Walks a two-shape list for a total, lets that total drive the ticks, and passes the result
 * through the register helpers.
 */
#include "table.h"

shape_t g_shapes[2] = {
    {"tri", MODE_RUN, {{0, 0}, {4, 0}, {0, 3}}, {0x01020304u}, &g_shapes[1]},
    {"flat", MODE_IDLE, {{1, 1}, {2, 2}, {3, 3}}, {7u}, 0},
};
const struct vec g_origin = {0, 0};
char g_buffer[32];
static int s_calls;
long long g_wide = -5;

static int visit(const struct shape* s, int acc)
{
    s_calls++;
    return acc + shape_area(s);
}

int main(void)
{
    int total = walk_shapes(visit, 1);
    int i;
    for (i = 0; i < 8; i++) {
        g_buffer[i] = (char)(total + i);
        /* A tick changes total, and with it the parity of later bytes. */
        if (g_buffer[i] & 1)
            total += tick(i);
    }
    return s0_in_register(cfa_on_t8(ra_in_register(total))) + s_calls;
}

void _start(void)
{
    main();
    for (;;)
        ;
}
