/* A library of our own with debug information, mapped by the test program beside libc and
   libm. */

int xq_library_counter = 3;

int xq_library_twice(int value) {
    return 2 * value + xq_library_counter;
}

int xq_library_sum(const int *values, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += xq_library_twice(values[i]);
    }
    return sum;
}
