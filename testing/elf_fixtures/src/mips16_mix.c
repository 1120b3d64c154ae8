/* MIPS16 and standard MIPS functions calling one another (the entry point is standard MIPS). */

int total;

__attribute__((mips16, noinline)) int compressed_mul(int a, int b) {
    return a * b + total;
}

__attribute__((nomips16, noinline)) int standard_sub(int a, int b) {
    return a - b * total;
}

__attribute__((nomips16)) void _start(void) {
    for (;;) {
        total = compressed_mul(total, 3) + standard_sub(total, 2);
    }
}
