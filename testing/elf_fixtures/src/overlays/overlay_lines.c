/* The overlay program's layout with line tables, at -O2: an always-inlined function whose line
   has a piece in resident code and one in each of the two overlays of the first area, at
   different offsets there (overlay_b does more work before it), so that a breakpoint on the line
   has a part in each overlay ("overlay:scaled"). */

int counter;
int table[4] = {1, 2, 3, 4};

#define IN_OVERLAY(name) __attribute__((section(name), noinline))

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

IN_OVERLAY(".overlay_c") int overlay_c_work(int x) {
    return x ^ table[3];
}

IN_OVERLAY(".overlay_d") int overlay_d_work(int x) {
    return (x << 2) - table[0] + counter;
}

IN_OVERLAY(".overlay_e") int overlay_e_work(int x) {
    return x + 1;
}

int manager_calls;

__attribute__((noinline)) void __RUVOverlay(int entry) {
    manager_calls += entry + 1;
}

__attribute__((section(".text.start"))) void _start(void) {
    for (;;) {
        __RUVOverlay(counter & 3);
        counter += overlay_a_work(counter);
        counter += overlay_b_work(counter);
        counter += scaled(counter, 2);
        counter += overlay_c_work(counter);
        counter += overlay_d_work(counter);
        counter += overlay_e_work(counter);
    }
}
