/* Functions whose variables move between registers and whose code is split, so that an
   optimising compiler writes location lists and range lists. */
volatile int lists_sink;
int lists_table[8];

__attribute__((noinline)) static int lists_scale(int value, int factor) {
    int result = value * factor;
    lists_sink = result;
    return result + factor;
}

__attribute__((noinline)) int lists_walk(int count, int step) {
    int total = 0;
    for (int i = 0; i < count; ++i) {
        int v = lists_table[i & 7];
        if (__builtin_expect(v < 0, 0)) {
            lists_sink = v;
            total -= lists_scale(v, step);
        } else {
            total += lists_scale(v, i);
        }
    }
    return total;
}
