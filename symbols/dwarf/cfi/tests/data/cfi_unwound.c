/* A unit built with unwind tables in one fixture, so that its frames are in .eh_frame beside
   the other unit's .debug_frame; a frame-pointer function among them. */

int cfi_leaf(int a, int b);

__attribute__((noinline, optimize("no-omit-frame-pointer"))) int cfi_frame_pointer(int n) {
    volatile int local[4] = {n, n + 1, n + 2, n + 3};
    return local[n & 3] + cfi_leaf(local[0], n);
}

int cfi_unwound(int n) {
    return cfi_frame_pointer(n) + cfi_leaf(n, 2);
}
