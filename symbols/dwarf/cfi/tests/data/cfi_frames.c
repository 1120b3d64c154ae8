/* Functions whose frames take the shapes an unwinder meets: a leaf without a frame, a frame
   kept by the frame pointer, many saved registers, a variable-length array and alloca. */

volatile int cfi_sink;

__attribute__((noinline)) int cfi_leaf(int a, int b) {
    return a * b + 3;
}

__attribute__((noinline)) int cfi_many_saved(int n) {
    int a = n + 1, b = n * 3, c = n - 7, d = n ^ 5, e = n << 2, f = n >> 1, g = n * n, h = ~n;
    for (int i = 0; i < n; ++i) {
        a += cfi_leaf(b, c);
        b += cfi_leaf(c, d);
        c += cfi_leaf(d, e);
        d += cfi_leaf(e, f);
        e += cfi_leaf(f, g);
        f += cfi_leaf(g, h);
        g += cfi_leaf(h, a);
        h += cfi_leaf(a, b);
    }
    return a + b + c + d + e + f + g + h;
}

__attribute__((noinline)) int cfi_vla(int n) {
    int values[n];
    for (int i = 0; i < n; ++i)
        values[i] = cfi_leaf(i, n);
    cfi_sink = values[n / 2];
    return values[0] + cfi_leaf(n, values[n - 1]);
}

__attribute__((noinline)) int cfi_alloca(int n) {
    int* values = __builtin_alloca(n * sizeof(int));
    for (int i = 0; i < n; ++i)
        values[i] = cfi_leaf(n, i);
    cfi_sink = values[n - 1];
    return values[0] + cfi_leaf(values[1], n);
}

int cfi_unwound(int n);

#ifndef CFI_HOSTED
void _start(void) {
    cfi_sink = cfi_many_saved(cfi_sink) + cfi_vla(cfi_sink + 4) + cfi_alloca(cfi_sink + 3) +
               cfi_unwound(cfi_sink);
    for (;;)
        ;
}
#endif
