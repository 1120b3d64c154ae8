/* The code of the overlay fixture: a function in each overlay, of different sizes, called from
   the resident code (an overlay manager would copy each in before the call).

   Built with OVERLAY_LINES (and line tables, at -O2), the first area's two functions and the
   resident code each have a piece of one always-inlined line, at different offsets in the two
   overlays (overlay_b does more work before it). With OVERLAY_SHARED as well, overlay_a holds a
   second function after its first, so that its code covers overlay_b's piece too: at that
   address only the line table's rows say whose piece it is. */

int counter;
int table[4] = {1, 2, 3, 4};

#define IN_OVERLAY(name) __attribute__((section(name), noinline))

#ifdef OVERLAY_LINES
static inline __attribute__((always_inline)) int scaled(int x, int k) {
    return x * k + table[k & 3]; /* overlay:scaled */
}

IN_OVERLAY(".overlay_a") int overlay_a_work(int x) {
    return scaled(x, 3);
}

IN_OVERLAY(".overlay_b") int overlay_b_work(int x) {
    counter += x;
    counter ^= table[0];
    return scaled(x, 5) + 7;
}

#ifdef OVERLAY_SHARED
IN_OVERLAY(".overlay_a") int overlay_a_more(int x) {
    counter += x;
    counter ^= table[1];
    counter -= table[2];
    counter |= table[3];
    counter += x * 9;
    counter ^= x >> 3;
    return counter + table[0];
}
#endif
#else
IN_OVERLAY(".overlay_a") int overlay_a_work(int x) {
    return x * 3 + table[1];
}

IN_OVERLAY(".overlay_b") int overlay_b_work(int x) {
    return x * 5 + table[2] + 7;
}
#endif

IN_OVERLAY(".overlay_c") int overlay_c_work(int x) {
    return x ^ table[3];
}

IN_OVERLAY(".overlay_d") int overlay_d_work(int x) {
    return (x << 2) - table[0] + counter;
}

IN_OVERLAY(".overlay_e") int overlay_e_work(int x) {
    return x + 1;
}

/* The overlay manager's entry, where a debugger that follows the manager stops (its name is
   one of those the debugger knows; a build may give it the other). The manager proper would copy
   the overlay of the table entry in; here it only counts the calls. */
#ifndef OVERLAY_MANAGER
#define OVERLAY_MANAGER __RUVOverlay
#endif
int manager_calls;

__attribute__((noinline)) void OVERLAY_MANAGER(int entry) {
    manager_calls += entry + 1;
}

__attribute__((section(".text.start"))) void _start(void) {
    for (;;) {
        OVERLAY_MANAGER(counter & 3);
        counter += overlay_a_work(counter);
        counter += overlay_b_work(counter);
#ifdef OVERLAY_LINES
        counter += scaled(counter, 2);
#endif
#ifdef OVERLAY_SHARED
        counter += overlay_a_more(counter);
#endif
        counter += overlay_c_work(counter);
        counter += overlay_d_work(counter);
        counter += overlay_e_work(counter);
    }
}
