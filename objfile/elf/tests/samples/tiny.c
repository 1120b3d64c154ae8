// A few functions and data of both kinds, small enough to keep the ELF files made of it small.
int counter = 3;
static const int table[4] = {1, 2, 3, 4};
int step(int x) {
    return x * table[x & 3] + counter;
}
void _start(void) {
    for (;;)
        counter = step(counter);
}
