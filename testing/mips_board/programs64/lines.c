/* A C program for the MIPS64 core with symbols of each kind and a line table: 64-bit globals in
 * .data and .bss, a constant table in .rodata, a static helper and an exported function that
 * main calls; main returns to c_start.S's loop. */

long long lines_total;
long long lines_seed = 0x0123456789abcdefLL;
static const int lines_steps[4] = {3, 1, 4, 1};

static long long lines_scaled(long long v, int by)
{
    return v * by + (v >> 3);
}

long long lines_accumulate(int rounds)
{
    long long sum = lines_seed;
    for (int i = 0; i < rounds; ++i)
        sum += lines_scaled(i, lines_steps[i & 3]);
    return sum;
}

int main(void)
{
    lines_total = lines_accumulate(8);
    return (int)lines_total;
}
