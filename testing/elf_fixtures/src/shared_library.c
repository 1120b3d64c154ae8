/* A shared object's exported data and function, and a local helper. */

int shared_counter = 7;

static __attribute__((noinline)) int doubled(int x) {
    return x * 2;
}

int shared_step(int x) {
    shared_counter += doubled(x);
    return shared_counter;
}
