/* Enumerations under typedef names, as variables, pointers, members, parameters and casts name
   them: the expression types' names against gdb's whatis. */

typedef enum { tint_red, tint_green = 5, tint_blue } tint;
typedef enum mode { mode_off, mode_on } mode_type;
typedef tint shade;

tint g_tint = tint_blue;
shade g_shade = tint_green;
mode_type g_mode = mode_on;
enum mode g_plain_mode = mode_off;
tint *g_tint_pointer = &g_tint;
const tint g_const_tint = tint_red;
struct holder {
    tint member;
    int count;
} g_holder = {tint_green, 2};

__attribute__((noipa)) int tint_weight(tint given, shade other) {
    return (int)given + (int)other;
}

void _start(void) {
    for (;;)
        g_holder.count = tint_weight(g_tint, g_shade);
}
