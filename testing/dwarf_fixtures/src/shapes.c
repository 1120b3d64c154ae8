/* The DWARF-heavy part: bit-fields, unions, enums, typedef chains, arrays of several dimensions
 * and of variable length, nested blocks, inline functions and macros. */
#include "shapes.h"

struct flags {
    unsigned ready : 1;
    unsigned mode : 3;
    signed level : 4;
    /* The zero width ends the current unit, so wide starts in a new unsigned. */
    unsigned : 0;
    unsigned wide : 20;
};

union value {
    int i;
    float f;
    unsigned char bytes[4];
    struct {
        unsigned short lo, hi;
    } halves;
};

typedef struct flags flags_t;
typedef const volatile cell* cell_ptr;

static int grid[3][4][2];
static enum colour palette[SHAPE_COUNT] = {RED, GREEN, BLUE, RED};
volatile flags_t status;
union value shared_value;
cell counter;

static inline int twice(int v) {
    return v + v;
}

static int sum_vla(int n) {
    /* n must be at least 1, as a variable-length array of no elements is undefined. */
    int values[n];
    int total = 0;
    for (int i = 0; i < n; ++i) {
        values[i] = SQUARE(i);
        {
            int nested = twice(values[i]);
            {
                cell deeper = (cell)nested;
                total += (int)deeper;
            }
        }
    }
    return total;
}

int area_d(int n) {
    cell_ptr p = &counter;
    /* The mask keeps the palette index within 0 to 3. For n = 3 with the globals still zero,
       sum_vla gives 0 + 2 + 8 = 10 and the other terms add 0. */
    int r = sum_vla(n) + grid[1][2][1] + (int)palette[n & 3] + (int)*p;
    /* The field keeps the low three bits, so n = 9 stores 1. */
    status.mode = (unsigned)n;
    shared_value.halves.lo = (unsigned short)r;
    return r + status.level;
}

int main(void) {
    struct point p = {1, 2};
    return area_a(&p) + area_b(&p) + area_c(&p) + area_d(3);
}

void _start(void) {
    main();
    for (;;) {
    }
}
