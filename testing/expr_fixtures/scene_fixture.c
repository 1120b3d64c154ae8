/* The scene fixture: at the stop line, locals and parameters declared with typedef names, globals
   that this unit only declares (scene_fixture.h) and scene_shapes.c defines, a structure that -O2
   keeps in registers piece by piece, a double and a float in floating-point registers, and
   variables that -O2 leaves without a location but with a type. */
#include "scene_fixture.h"

volatile int g_sink;
static wide_t s_area_cache[4];

/* Keeps a value live across the stop without letting the compiler see through it. */
__attribute__((noinline)) void consume(int value) {
    g_sink = value;
}

/* Not inlined nor specialised for main's constants: its parameters stay parameters. */
__attribute__((noipa)) int scene(int a, int b, float scale, double offset) {
    struct box bb = {{a - 10, b + 1}, {a * 3, b * 5}};
    word_t mask = (word_t)a << 4;
    wide_t total = (wide_t)a * 1000000007LL;
    tiny_t step = (tiny_t)(b - 7);
    int idx[2] = {a & 1, (a + 1) & 1};
    double weighed = offset * 1099511627776.0 + 0.25;
    float half = scale * 0.5f;
    const struct shape *m = &g_shapes[idx[1]];
    consume(bb.lo.x + bb.hi.y); /* line:stop */
    consume((int)mask + (int)step);
    consume(bb.lo.x * bb.lo.y + bb.hi.x - bb.hi.y + m->kind);
    consume((int)(total >> 3) + idx[0] + idx[1]);
    consume((int)weighed + (int)half);
    struct box copy = bb;
    s_area_cache[idx[0]] = g_area(&copy);
    return bb.lo.x + bb.hi.x + g_shapes[idx[1]].kind + (int)(weighed * half);
}

int main(void) {
#ifdef XQ_BOARD
    /* The board's start-up code leaves the FPU off; the Linux build's kernel turns it on. */
    unsigned int status;
    __asm__ volatile("mfc0 %0, $12" : "=r"(status));
    status |= 1u << 29;
#if __mips_fpr == 64
    status |= 1u << 26;
#endif
    __asm__ volatile("mtc0 %0, $12\n\tehb" : : "r"(status));
#endif
    return scene(1, 3, 3.5f, 1.0);
}
