/* A second unit beside the DWARF 5 list program of the record tests (which has the entry): a
   loop that keeps a value in a register over a cold branch, so that this unit has location and
   range lists of its own. */
extern volatile int sink;

__attribute__((noinline)) long lists_sum(const int* values, int n) {
    long sum = 0;
    for (int i = 0; i < n; ++i) {
        int v = values[i];
        if (__builtin_expect(v == 0x55, 0))
            sink = v;
        sum += v * (i + 1);
    }
    return sum;
}
