/* The dynamic loader of the shared-library tests: it maps nothing itself, but it has what a
   debugger follows in a loader. The debugger stops at its notification function, which the
   loader calls after each change of its list, and reads the list for the loader data. */

struct xq_loader_data {
    int state;
    int version;
    void *objects;
};

struct xq_loader_data _dl_debug_addr = {0, 1, 0};

void __attribute__((noinline)) _dl_debug_state(void) {
    __asm__ volatile("" ::: "memory");
}

void _start(void) {
    _dl_debug_addr.state = 1;
    _dl_debug_state();
    _dl_debug_addr.state = 0;
    _dl_debug_state();
    for (;;) {
    }
}
