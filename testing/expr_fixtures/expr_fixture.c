/* The C expression tests' program: globals of every scalar type, width and signedness, enums,
   pointers and strings, and a function with parameters and locals that main calls in an endless
   loop, the place the tests stop at. add and expr_spin are only ever called by the tests' own
   expression calls (add returns, expr_spin never does).

   Built for the simulated board (with the board programs' start-up code, which calls main) and
   as a static Linux program for qemu-user entered at main; neither makes a system call, so the
   two reach the stop with the same values. Lines the tests look for carry a marker comment
   "line:NAME".

   The aggregates are for subscripts and member access: arrays of one, two and three dimensions,
   arrays of structures, nested structures, a union, pointers to structures, character arrays and
   pointers one past an array's end (read back with negative indexes); a structure of twenty
   members and one of sixteen for the listings of structures. */

typedef enum { colour_red, colour_green = 5, colour_blue } colour;
enum sign { sign_minus = -1, sign_zero, sign_plus };

struct pair {
    int first;
    short second;
};

struct point {
    short x;
    short y;
};

struct segment {
    struct point from;
    struct point to;
    int weight;
};

union number {
    int whole;
    unsigned short halves[2];
    unsigned char bytes[4];
};

/* A structure of more members than a listing shows, and one of as many as it shows. */
struct wide {
    int w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15, w16, w17, w18, w19;
};

struct sixteen {
    char c;
    unsigned char uc;
    short s;
    unsigned short us;
    int i;
    unsigned int ui;
    long l;
    unsigned long ul;
    long long ll;
    unsigned long long ull;
    colour hue;
    enum sign sign;
    _Bool flag;
    struct point at;
    int row[3];
    struct pair *pair;
};

struct record {
    char tag[6];
    unsigned char flags;
    struct point corner;
    int values[3];
    union number code;
    struct segment *link;
};

char g_char = 'A';
signed char g_schar = -5;
unsigned char g_uchar = 200;
short g_short = -1234;
unsigned short g_ushort = 60000;
int g_int = -123456;
unsigned int g_uint = 4000000000u;
long g_long = -7;
unsigned long g_ulong = 0xdeadbeefUL;
long long g_llong = -1234567890123LL;
unsigned long long g_ullong = 0xfedcba9876543210ULL;
float g_float = 1.5f;
double g_double = -2.25;
_Bool g_bool = 1;
colour g_colour = colour_blue;
enum sign g_sign = sign_minus;
int g_array[4] = {10, 20, 30, 40};
int *g_pointer = &g_array[1];
short *g_short_pointer = &g_short;
const char *g_string = "hello";
char g_text[8] = "board";
struct pair g_pair = {3, -4};
struct pair *g_pair_pointer = &g_pair;
int g_grid[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
short g_cube[2][2][3] = {{{1, -2, 3}, {-4, 5, -6}}, {{7, -8, 9}, {-10, 11, -12}}};
struct pair g_pairs[3] = {{1, -2}, {3, -4}, {5, -6}};
struct segment g_segment = {{1, 2}, {-3, 4}, 99};
struct segment g_segments[2] = {{{10, 11}, {12, 13}, 14}, {{-20, -21}, {-22, -23}, -24}};
struct segment *g_segment_pointer = &g_segments[1];
union number g_number = {0x11223344};
struct record g_record = {"probe", 0x81, {-7, 8}, {100, -200, 300}, {0x01020304}, &g_segment};
struct record *g_record_pointer = &g_record;
char g_names[3][6] = {"red", "green", "blue"};
const char *g_words[3] = {"one", "two", "three"};
int *g_array_end = &g_array[4];
struct pair *g_pairs_end = &g_pairs[3];
struct wide g_wide = {100, -101, 102, -103, 104, -105, 106, -107, 108, -109,
                      110, -111, 112, -113, 114, -115, 116, -117, 118, -119};
struct sixteen g_sixteen = {'s', 250, -300, 65000, -70000, 3000000000u, -8, 0xcafef00dUL,
                            -9000000000LL, 0x0123456789abcdefULL, colour_green, sign_plus, 1,
                            {-5, 6}, {7, -8, 9}, &g_pair};
unsigned int g_calls;
int g_result;

__attribute__((noipa)) int add(int a, int b) {
    return a + b; /* line:add */
}

__attribute__((noipa)) void expr_spin(void) {
    for (;;) {
        g_calls = g_calls + 1u;
    }
}

__attribute__((noipa)) int expr_stop(int count, unsigned char small, long long wide,
                                     const char *name) {
    int doubled = count * 2;
    unsigned short masked = (unsigned short)((count & 0xff) + small);
    long long total = wide + doubled;
    g_calls = g_calls + 1u; /* line:stop */
    return (int)(total + masked + name[0]);
}

int main(void) {
    for (int round = 0;; ++round) {
        g_result = expr_stop(round & 7, g_uchar, g_llong, g_string); /* line:call */
    }
    return 0;
}
