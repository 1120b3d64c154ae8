/* microMIPS and standard MIPS functions calling one another (the entry point is microMIPS). */

int total;

__attribute__((micromips, noinline)) int compressed_add(int a, int b) {
    return a + b * total;
}

__attribute__((nomicromips, noinline)) int standard_sub(int a, int b) {
    return a - b * total;
}

__attribute__((micromips)) void _start(void) {
    for (;;) {
        total = compressed_add(total, 1) + standard_sub(total, 2);
    }
}
