/* A small freestanding program: global and static functions, initialised, read-only and
   zeroed data objects, and its own entry point (no C library is linked). */

int counter = 3;
const char greeting[] = "fixture";
static int hidden_state;
int table[4] = {1, 2, 3, 5};

static __attribute__((noinline)) int scaled(int x) {
    return x * 3 + hidden_state;
}

__attribute__((noinline)) int compute(int x) {
    hidden_state += table[x & 3];
    return scaled(x) + counter + greeting[x & 7];
}

void _start(void) {
    for (;;) {
        counter = compute(counter);
    }
}
