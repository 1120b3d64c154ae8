/* Small functions whose variables move between registers and whose code is split, so that the
   compiler writes location lists, range lists and an address table. */
volatile int sink;
int table[8];

__attribute__((noinline)) static int scale(int value, int factor) {
    int result = value * factor;
    sink = result;
    return result + factor;
}

__attribute__((noinline)) int walk(int count, int step) {
    int total = 0;
    for (int i = 0; i < count; ++i) {
        int v = table[i & 7];
        if (__builtin_expect(v < 0, 0)) {
            sink = v;
            total -= scale(v, step);
        } else {
            total += scale(v, i);
        }
    }
    return total;
}

void _start(void) {
    for (;;)
        sink = walk(sink, 3);
}
