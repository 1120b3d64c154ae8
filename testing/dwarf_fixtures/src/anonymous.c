/* Unnamed unions and structures inside one another: a structure holding an unnamed union two
 * levels deep (through an unnamed structure), and a union holding an unnamed structure; built as
 * C++ (anonymous.cpp), also an unnamed union at namespace level. */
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

#ifdef __cplusplus
/* An unnamed union at namespace level: an object without a name whose members are in scope. */
static union {
    int shared_int;
    float shared_float;
};
extern "C"
#endif
void _start(void) {
    nested_value.b = 1;
    split_value.hi = 2;
#ifdef __cplusplus
    shared_int = 3;
#endif
    for (;;)
        ;
}
