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
