/* An executable that calls into the shared object through the dynamic loader. */

extern int shared_step(int);

int result;

void _start(void) {
    for (;;) {
        result = shared_step(result);
    }
}
