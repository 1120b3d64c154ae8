/* Locals, parameters and members whose locations take the common forms of DWARF expressions:
   frame offsets at -O0, registers, pieces, entry values and constants at -O2, a variable-length
   array whose bound is an expression, doubles in floating-point registers. Freestanding, with
   its own entry point. */

struct pair {
    int first;
    short second;
    char tail[3];
};

volatile int sink;
struct pair shared = {1, 2, {3, 4, 5}};
double scale = 1.5;

static __attribute__((noinline)) int sum_to(int count, int step) {
    int total = 0;
    int values[count];
    for (int i = 0; i < count; ++i) {
        values[i] = i * step;
        total += values[i];
    }
    return total + values[count - 1];
}

static __attribute__((noinline)) double weighted(double x, int y, struct pair p) {
    double w = x * scale;
    long long wide = (long long)y << 33;
    struct pair local = p;
    local.first += y;
    sink = local.second + (int)(wide >> 32);
    return w + local.first + local.tail[1];
}

static __attribute__((noinline)) int chain(int a, int b) {
    int c = a * b;
    sink = c;
    int d = sum_to(a, b);
    sink = d;
    return c - d + a;
}

void _start(void) {
    for (;;) {
        struct pair p = shared;
        p.second = (short)sink;
        sink = chain(sink & 7, 3) + (int)weighted((double)sink, sink, p);
    }
}
