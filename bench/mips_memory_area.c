/* A MiB for a debugger to fill and read back while the program waits in its loop (main is the
   entry of this static program; it makes no system calls). */
volatile unsigned char bench_area[1 << 20];

int main(void) {
    for (;;) {
        (void)bench_area[0];
    }
    return 0;
}
