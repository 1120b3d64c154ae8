/* The typedef-elements fixture: arrays whose elements are declared with typedef names, and
   pointers to typedef'd types, for the type of an element (a subscript, a dereference, pointer
   arithmetic, a member reached through such an element), of one dimension and of several. The
   typedefs are the program's own, two of them chains of two names as a C library writes them:
   the element's type is the outermost name of its declaration.

   Built for the simulated board (with the board programs' start-up code, which calls main) and
   as a static Linux program for qemu-user entered at main; neither makes a system call, so the
   two reach the stop with the same values. */

typedef unsigned char byte_base_t;
typedef byte_base_t uint8_t;
typedef long long wide_base_t;
typedef wide_base_t int64_t;
typedef short coord_t;

typedef struct point {
    coord_t x;
    coord_t y;
} point_t;

typedef point_t* point_ref;
typedef uint8_t mac_t[6];

struct shape {
    int kind;
    union {
        uint8_t raw[8];
        int64_t whole;
    } u;
};

struct shape g_shapes[2] = {
    {1, {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
    {2, {{0xf1, 0xe2, 0xd3, 0xc4, 0xb5, 0xa6, 0x97, 0x88}}},
};
static int64_t s_area_cache[4] = {-5, 1099511627776LL, -1099511627777LL, 7};
point_t pts[3] = {{1, -2}, {3, -4}, {-5, 6}};
const uint8_t grid[2][3] = {{1, 2, 3}, {0xfd, 0xfe, 0xff}};
uint8_t table[2][3] = {{4, 5, 6}, {0x80, 0x81, 0x82}};
const coord_t limits[2] = {-7, 9};
coord_t cube[2][3][2] = {{{1, 2}, {3, 4}, {5, 6}}, {{-1, -2}, {-3, -4}, {-5, -6}}};
volatile int64_t ticks[2] = {-3, 0x123456789aLL};
mac_t macs[2] = {{0, 1, 2, 3, 4, 5}, {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5}};
point_ref refs[2] = {&pts[2], &pts[0]};
volatile int g_sink;

/* Keeps a value live across the stop without letting the compiler see through it. */
__attribute__((noinline)) void consume(int value) {
    g_sink = value;
}

/* Not inlined nor specialised for main's arguments: its parameters stay parameters. */
__attribute__((noipa)) int walk(const point_t* p, int64_t* cache, uint8_t* bytes, int n) {
    consume(p[1].x + (int)cache[n] + bytes[n]); /* line:stop */
    consume(p->y + (int)(cache[n + 1] >> 32) + bytes[0]);
    return p[n].y + (int)cache[0] + bytes[n + 1];
}

int main(void) {
    return walk(pts, s_area_cache, g_shapes[1].u.raw, 1);
}
