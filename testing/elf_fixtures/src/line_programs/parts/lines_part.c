/*
 * Sums the stepped a + i and the doubled i for i below b.
 */
#include "lines_part.h"
#include "../include/lines_shared.h"
#include "lines_absolute.h"

int lines_part_sum(int a, int b) {
    int sum = 0;
    for (int i = 0; i < b; ++i)
        sum += lines_shared_step(a + i) + lines_absolute_twice(i);
    return sum;
}
