#include "scene_geom.h"
// Defined where the header declares it: the definition refers to the declaration.

struct shape g_shapes[3] = {{1, 3}, {2, 4}, {3, 5}};

int fib(int n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int scene_sides(int i) {
    return g_shapes[i].sides + fib(i);
}

void _start(void) {
    scene_sides(1);
    for (;;) {
    }
}
