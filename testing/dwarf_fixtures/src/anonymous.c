/* Unnamed unions and structures inside one another: a structure holding an unnamed union two
 * levels deep (through an unnamed structure), and a union holding an unnamed structure. */
struct S {
    int x;
    union {
        int a;
        struct {
            short p;
            union {
                int b;
                float c;
            };
        };
    };
    int y;
};

union V {
    struct {
        unsigned short lo, hi;
    };
    unsigned word;
};

struct S nested_value;
union V split_value;

void _start(void) {
    nested_value.b = 1;
    split_value.hi = 2;
    for (;;)
        ;
}
