/* The second unit, with the same include directories as the first. */
#include "util/src_util.h"
#include <src_extra.h>

int second_unit(int v) {
    return util_scale(extra_bias(v));
}
