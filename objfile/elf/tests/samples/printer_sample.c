/* A freestanding program with data, a weak symbol and a local function, built for both byte
   orders and both widths so that its headers, sections, segments and symbols can be printed. */
int counter = 3;
static int hidden;
int table[8];
__attribute__((weak)) int weak_value = 1;

static int step(int x) {
    hidden += x;
    return hidden;
}

int entry(void) {
    for (int i = 0; i < 8; ++i) {
        table[i] = step(i) + counter;
    }
    return weak_value;
}
