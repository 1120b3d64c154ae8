/* A function that -freorder-blocks-and-partition splits into a hot and a cold part, so that its
 * addresses are a range list, and static variables inside a function and inside a block. */
__attribute__((noinline, cold)) void report_overflow(int n) {
    volatile int seen = n;
    (void)seen;
}

int overflow_total;

int clamp_count(int n) {
    static int calls;
    ++calls;
    if (__builtin_expect(n > 1000, 0)) {
        static int overflows;
        ++overflows;
        report_overflow(n);
        overflow_total += overflows + calls;
        return 1000;
    }
    return n + calls;
}
