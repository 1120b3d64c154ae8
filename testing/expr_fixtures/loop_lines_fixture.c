/* A loop whose statements share their addresses with rows of other lines that are no statements
   (the loop's test, moved to its end at -O2): a breakpoint on such a statement's line stops at
   an address whose last row is of another line. The first call runs no round, so that it
   returns through the code of the line marked done, which the -O2 code of a call with rounds
   leaves by another way. */
volatile int sink;
int weights[8] = {3, 1, 4, 1, 5, 9, 2, 6};

__attribute__((noipa)) int weigh(const int *v, int n, int scale)
{
    int total = 0;
    int i;
    for (i = 0; i < n; ++i) {
        int w = v[i] * scale;
        if (w > 10)
            total += w - 10;
        else
            total += w;
        sink = total; /* line:stop */
    }
    return total; /* line:done */
}

int main(void)
{
    int result = weigh(weights, sink, 3);
    result += weigh(weights, 8, 3);
    sink = result;
    return result & 0xff;
}
