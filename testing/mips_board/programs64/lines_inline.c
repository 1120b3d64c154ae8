/* A C program for the MIPS64 core at -O2: clamp_coord is always inlined, once into clamp_one and
 * twice into clamp_span, where the compiler interleaves the two copies so that each has several
 * ranges, and rows of several lines share addresses. main loops for ever over the three. */

volatile int coord_sink;
volatile int coord_scale = 5;
int coord_rounds;

static inline __attribute__((always_inline)) int clamp_coord(int value)
{
    int scaled = value * coord_scale + coord_rounds;
    return scaled ^ (value >> 1);
}

__attribute__((noipa)) int clamp_one(int value)
{
    return clamp_coord(value) + 3;
}

__attribute__((noipa)) int clamp_span(int value)
{
    int low = clamp_coord(value & 7);
    int high = clamp_coord(value >> 3);
    return low - high;
}

__attribute__((noipa)) int clamp_count(int rounds)
{
    int sum = 0;
    for (int i = 0; i < rounds; ++i)
        sum += coord_scale * i;
    return sum;
}

int main(void)
{
    for (;;) {
        coord_sink = clamp_one(coord_rounds);
        coord_sink = clamp_span(coord_rounds + 11);
        coord_sink = clamp_count((coord_rounds & 3) + 1);
        ++coord_rounds;
    }
}
