/* The first unit of the unit-index fixtures: structures, unions, enumerations, arrays,
   typedefs, pointers to functions, a lexical block, and calls into the second unit that -O2
   turns into call sites and inlined copies. */
#include "units_shared.h"

struct node {
    struct node *next;
    union {
        int whole;
        unsigned char bytes[4];
    } value;
    enum colour tint;
    unsigned flag : 3;
};

typedef int (*combine_fn)(int, int);

static struct node nodes[4];
volatile int sink;
const char *const label = "units";

static inline int add(int a, int b) {
    return a + b;
}

static int fold(combine_fn f, const struct node *n) {
    int total = 0;
    for (; n != 0; n = n->next) {
        int here = n->value.whole;
        total = f(total, here);
    }
    return total;
}

int main(void) {
    for (int i = 0; i < 4; ++i) {
        nodes[i].next = i + 1 < 4 ? &nodes[i + 1] : 0;
        nodes[i].value.whole = scale(i, 3);
        nodes[i].tint = (enum colour)(i % 3);
    }
    {
        double wide = 1.5;
        sink = (int)wide + add(1, 2);
    }
    sink = fold(add, &nodes[0]) + count_colours(nodes[1].tint);
    return sink;
}
