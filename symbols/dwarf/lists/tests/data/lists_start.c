/* The program's entry, in a unit of its own: its loop keeps a value in a register over a call
   and a cold branch. */
extern volatile int lists_sink;
int lists_walk(int count, int step);

__attribute__((noinline)) static long lists_sum(const int* values, int n) {
    long sum = 0;
    for (int i = 0; i < n; ++i) {
        int v = values[i];
        if (__builtin_expect(v == 0x55, 0))
            lists_sink = v;
        sum += v * (i + 1);
    }
    return sum;
}

void _start(void) {
    static int values[4] = {1, 2, 3, 4};
    for (;;) {
        int r = lists_walk(lists_sink, 3);
        values[r & 3] = r;
        lists_sink = (int)lists_sum(values, 4);
    }
}
