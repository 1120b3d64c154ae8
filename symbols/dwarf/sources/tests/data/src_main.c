/* The first unit: code of its own and of both headers. */
#include "util/src_util.h"
#include <src_extra.h>

#define MAIN_LIMIT 10
#undef MAIN_LIMIT
#define MAIN_LIMIT 12

int second_unit(int v);

int _start(void) {
    int total = 0;
    for (int i = 0; i < MAIN_LIMIT; ++i)
        total += util_scale(i);
    return extra_bias(total) + second_unit(total);
}

/* Function-like macros, undefinitions and a header without an include guard, included twice. */
#define SRC_ADD(a, b) ((a) + (b))
#define SRC_EMPTY()
#define SRC_TWICE_BASE 1
#include "src_twice.h"
int src_once(void) {
    return SRC_ADD(SRC_TWICE, 2);
}
#undef SRC_TWICE_BASE
#define SRC_TWICE_BASE 5
#include "src_twice.h"
int src_again(void) {
    SRC_EMPTY();
    return SRC_TWICE + SRC_TWICE_BASE;
}
#undef SRC_ADD
int src_last(void) {
    return SRC_TWICE_BASE;
}
