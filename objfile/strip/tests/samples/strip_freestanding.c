/* A program without a C library, with initialised, read-only and zeroed data. */
int counter = 3;
const char greeting[] = "stripped";
static int zeroed[16];

__attribute__((noinline)) int step(int x) {
    zeroed[x & 15] += x;
    return x * 3 + greeting[x & 7] + zeroed[(x + 1) & 15];
}

void _start(void) {
    for (;;)
        counter = step(counter);
}
