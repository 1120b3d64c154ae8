#include "fixture_lib.h"

int fixture_lib_bias = 0x5a;

__attribute__((noinline)) int fixture_lib_value(int x) {
    return 3 * x + fixture_lib_bias;
}
