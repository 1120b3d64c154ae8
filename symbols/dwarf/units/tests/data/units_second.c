/* The second unit: small functions the first one calls, and a table of its own. */
#include "units_shared.h"

static const short weights[3] = {2, 3, 5};
unsigned long long tally;

int scale(int value, int by) {
    tally += (unsigned long long)value;
    return value * by + weights[value % 3];
}

int count_colours(enum colour c) {
    switch (c) {
    case red:
        return 1;
    case green:
        return 2;
    default:
        return (int)tally;
    }
}
