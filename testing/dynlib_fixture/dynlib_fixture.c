/* A small shared library that the tests load at run time. */

static int open_count;

int xq_fixture_add(int a, int b) {
    return a + b;
}

const char* xq_fixture_name(void) {
    return "dynlib fixture";
}

/* An object that the library makes and must free itself. */
void* xq_fixture_open(void) {
    ++open_count;
    return &open_count;
}

void xq_fixture_close(void* object) {
    if (object == &open_count) {
        --open_count;
    }
}

int xq_fixture_open_count(void) {
    return open_count;
}
