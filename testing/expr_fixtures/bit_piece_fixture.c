/* A structure of bit fields that the compiler keeps in registers: built at -O2, work() loads
   each field into a register of its own, and the debug information describes the structure
   with DW_OP_bit_piece of those registers. The calls go through a pointer the compiler cannot
   see through, so the fields stay in callee-saved registers across them. Built for the simulated
   board (its start-up code calls main) and as a Linux program for qemu-user entered at main;
   main calls work(), split(), spill(), mixed(), gap(), pair() and outer() for ever. */

struct flags {
    unsigned int mode : 3;
    signed int level : 5;
    unsigned int count : 12;
    signed int delta : 12;
};

volatile unsigned int g_sink;
/* The fields' values: mode 5, level -3, count 0xabc, delta -1930. */
volatile unsigned int g_source[4] = {5, 0x1d, 0xabc, 0x876};

static void consume(unsigned int value) {
    g_sink = value;
}

void (*volatile g_consume)(unsigned int) = consume;

__attribute__((noinline)) unsigned int work(void) {
    struct flags s;
    s.mode = g_source[0];
    s.level = g_source[1];
    s.count = g_source[2];
    s.delta = g_source[3];
    g_consume(0);
    g_consume(s.mode ^ s.level ^ s.count ^ s.delta);
    return s.mode + s.level + s.count + s.delta;
}

/* Two words of mixed members that the compiler keeps whole in two registers: the debug
   information describes the structure with a 4-byte DW_OP_piece of each register, so its bytes,
   its bit fields and its members smaller than a piece are taken from the registers' bytes in the
   target's order. */
union word {
    unsigned int whole;
    struct {
        unsigned char high;
        signed char next;
        unsigned short low;
    } bytes;
    struct {
        unsigned int top : 4;
        signed int mid : 16;
        unsigned int tail : 12;
    } bits;
};

struct pair {
    union word first;
    union word second;
};

volatile unsigned int g_words[2] = {0xa5f91234u, 0x0badcafeu};

__attribute__((noinline)) unsigned int split(void) {
    struct pair words;
    words.first.whole = g_words[0];
    words.second.whole = g_words[1];
    g_consume(0);
    g_consume(words.first.whole ^ words.second.whole);
    return words.first.whole + words.second.whole;
}

/* Two words of which the first is spilled to the stack while the second is still in a
   register, built at -O1 (the register pressure makes the compiler spill): one range of the
   location list is a 4-byte DW_OP_piece of memory and one of a register, and the bit field span
   takes bits from both. */
struct wide {
    unsigned long long low : 20;
    unsigned long long span : 24;
    unsigned long long high : 20;
};

volatile unsigned int g_halves[2] = {0x89abcdefu, 0x13579bdfu};
volatile unsigned int g_more[9];

__attribute__((noinline, optimize("O1"))) unsigned int spill(void) {
    union {
        unsigned int half[2];
        struct wide w;
    } halves;
    unsigned int a0 = g_more[0], a1 = g_more[1], a2 = g_more[2], a3 = g_more[3], a4 = g_more[4],
                 a5 = g_more[5], a6 = g_more[6], a7 = g_more[7], a8 = g_more[8];
    halves.half[0] = g_halves[0];
    halves.half[1] = g_halves[1];
    g_consume(0);
    g_consume(a0 ^ a1 ^ a2 ^ a3 ^ a4 ^ a5 ^ a6 ^ a7 ^ a8);
    g_consume(halves.half[0]);
    g_consume(a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8);
    g_consume(halves.half[1]);
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8;
}

/* Three fields of 64-bit words kept in registers, built at -O2: the debug information describes
   the structure as a bit piece of 20 bits of one register, a 3-byte DW_OP_piece of another that
   starts in the middle of a byte, and a bit piece of a third; in gap() the middle field is kept
   nowhere (a 3-byte piece of nothing), so it is optimized out. */
struct mixed {
    unsigned long long low : 20;
    unsigned long long mid : 24;
    unsigned long long top : 20;
};

volatile unsigned int g_mixed[3] = {0xabcdeu, 0x123456u, 0x7654u};

__attribute__((noinline)) unsigned int mixed(void) {
    struct mixed m;
    m.low = g_mixed[0];
    m.mid = g_mixed[1];
    m.top = g_mixed[2];
    g_consume(0);
    g_consume(m.low ^ m.mid ^ m.top);
    return m.low + m.mid + m.top;
}

__attribute__((noinline)) unsigned int gap(void) {
    struct mixed m;
    m.low = g_mixed[0];
    m.top = g_mixed[2];
    g_consume(0);
    g_consume(m.low ^ m.top);
    return m.low + m.top;
}

/* A 64-bit number that the compiler keeps in two registers across the calls: the debug
   information describes the whole variable with a 4-byte DW_OP_piece of each register. */
volatile unsigned long long g_wide = 0x0123456789abcdefull;

__attribute__((noinline)) unsigned int pair(void) {
    unsigned long long v = g_wide;
    g_consume(0);
    g_consume((unsigned int)(v >> 32) ^ (unsigned int)v);
    return (unsigned int)(v >> 16);
}

/* A 64-bit number that the compiler keeps in two callee-saved registers across a call of
   clobber(), which saves those registers in its frame and keeps numbers of its own in them
   across its calls: stopped in clobber(), the outer frame's copy of each register is its save
   slot, while the registers hold clobber()'s numbers. */
volatile unsigned long long g_kept = 0x0fedcba987654321ull;
volatile unsigned int g_own[2] = {0x13572468u, 0x2468ace0u};

__attribute__((noinline)) void clobber(void) {
    unsigned int first = g_own[0], second = g_own[1];
    g_consume(0);
    g_consume(first ^ second);
    g_consume(first + second);
}

void (*volatile g_clobber)(void) = clobber;

__attribute__((noinline)) unsigned int outer(void) {
    unsigned long long kept = g_kept;
    g_clobber();
    g_consume((unsigned int)(kept >> 32) ^ (unsigned int)kept);
    return (unsigned int)(kept >> 16);
}

int main(void) {
    for (;;) {
        g_sink = work();
        g_sink = split();
        g_sink = spill();
        g_sink = mixed();
        g_sink = gap();
        g_sink = pair();
        g_sink = outer();
    }
}
