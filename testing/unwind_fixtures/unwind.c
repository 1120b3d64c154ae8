/* The unwinder's fixture: main calls a chain of functions that each build their frame in
   another way, down to a recursion of UNWIND_DEPTH + 1 levels and a stop function (unwind_stop)
   to break in:

     main -> unwind_frame_pointer (keeps a frame pointer even when optimised)
          -> unwind_alloca (moves the stack pointer again after its prologue)
          -> unwind_varargs (a variable argument list)
          -> unwind_many_saved (values live across the call: many saved registers)
          -> unwind_inlined (always inlined into unwind_many_saved)
          -> unwind_recurse (depth unwind_depth down to 0, not a tail call)
          -> unwind_stop (a leaf: no frame of its own when optimised)

   Built for the simulated board (the board programs' start-up code calls main) and as a static
   Linux program for qemu-user entered at main; main calls the chain in an endless loop and makes
   no system call. The recursion's depth is UNWIND_DEPTH unless a debugger writes another into
   unwind_depth before the chain runs (a whole chain within a backtrace's frame limit). Each call stands on a line of its own, marked "call:<callee>", so that tests
   find the call sites' lines in this file. */

#include <stdarg.h>

#define UNWIND_DEPTH 130

volatile int unwind_depth = UNWIND_DEPTH;
volatile int unwind_sink;
volatile int unwind_seed = 3;
int unwind_rounds;
int unwind_result;

__attribute__((noipa)) int unwind_stop(int depth, int tag) {
    unwind_sink = depth + tag;
    return depth ^ tag;
}

__attribute__((noipa)) int unwind_recurse(int depth, int tag) {
    volatile int local = depth * 3 + tag;
    int result;
    if (depth == 0) {
        result = unwind_stop(depth, tag); /* call:unwind_stop */
    } else {
        result = unwind_recurse(depth - 1, tag); /* call:unwind_recurse */
    }
    return result + local;
}

static inline __attribute__((always_inline)) int unwind_inlined(int value) {
    int doubled = unwind_recurse(unwind_depth, value & 0xF); /* call:unwind_recurse */
    return doubled * 2 + value;
}

__attribute__((noipa)) int unwind_many_saved(int a, int b) {
    int v0 = a * unwind_seed;
    int v1 = b + unwind_seed;
    int v2 = a ^ (unwind_seed << 2);
    int v3 = b - unwind_seed * 5;
    int v4 = (a + b) * unwind_seed;
    int v5 = a * 7 + unwind_seed;
    int v6 = b * 11 - unwind_seed;
    int v7 = (a | b) + unwind_seed;
    int v8 = (a & b) ^ unwind_seed;
    int r = unwind_inlined(a + b); /* call:unwind_inlined */
    return r + v0 * v1 + v2 * v3 + v4 * v5 + v6 * v7 + v8;
}

__attribute__((noipa)) int unwind_varargs(int count, ...) {
    va_list ap;
    int sum = 0;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) {
        sum += va_arg(ap, int);
    }
    va_end(ap);
    return unwind_many_saved(sum, count) + 1; /* call:unwind_many_saved */
}

__attribute__((noipa)) int unwind_alloca(int size) {
    /* The stack pointer moves again after the registers are saved. */
    char* buffer = __builtin_alloca(size);
    for (int i = 0; i < size; ++i) {
        buffer[i] = (char)(i + unwind_seed);
    }
    return unwind_varargs(3, buffer[0], buffer[size - 1], size) + buffer[1]; /* call:unwind_varargs */
}

__attribute__((noipa, optimize("no-omit-frame-pointer"))) int unwind_frame_pointer(int round) {
    volatile int kept = round + 1;
    int result = unwind_alloca(16 + (kept & 3) * 8); /* call:unwind_alloca */
    return result + kept;
}

int main(void) {
    for (;;) {
        unwind_result = unwind_frame_pointer(unwind_rounds & 3); /* call:unwind_frame_pointer */
        ++unwind_rounds;
    }
}
