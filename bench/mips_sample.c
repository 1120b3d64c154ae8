/* A small freestanding program, compiled for MIPS to give the compressor benchmark a real
   program image: a formatter, checksums, sorting, a hash table, a byte-code interpreter and
   fixed-point arithmetic, the kind of code a target carries. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef int s32;
typedef unsigned long long u64;

#define UART_BASE ((volatile u32*)0xB8000000)
#define TABLE_SIZE 64
#define STACK_DEPTH 32

static void uart_put(char c) {
    /* Waits, with no time limit, until bit 0x20 of the second word is set. The volatile access
       makes each pass read the device again. */
    while ((UART_BASE[1] & 0x20) == 0) {
    }
    UART_BASE[0] = (u8)c;
}

static void put_string(const char* s) {
    while (*s) {
        uart_put(*s++);
    }
}

static int format_unsigned(char* out, u64 value, unsigned base, int width, char pad, int upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    int n = 0;
    /* Digits come out lowest first, and the second loop below reverses them. Testing after the
       division makes zero print as one "0". For 0x2A in base 16 with width 4 and pad '0', tmp
       holds "a2", two pads go out and the result is "002a". No terminator is written here; format
       adds it. */
    do {
        tmp[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    int len = 0;
    while (n + len < width) {
        out[len++] = pad;
    }
    while (n > 0) {
        out[len++] = tmp[--n];
    }
    return len;
}

static int format(char* out, int size, const char* fmt, const u32* args) {
    int len = 0;
    int arg = 0;
    /* The 24 bytes held back cover a conversion without a width, which takes at most 11 characters
       for a 32-bit value. With a 128-byte buffer no new item starts once len reaches 104, and the
       rest of fmt is dropped. */
    while (*fmt && len < size - 24) {
        if (*fmt != '%') {
            out[len++] = *fmt++;
            continue;
        }
        ++fmt;
        char pad = ' ';
        int width = 0;
        /* A first 0 selects the pad and is not part of the width, so "%04x" gives pad '0' and
           width 4. */
        if (*fmt == '0') {
            pad = '0';
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') {
            width = width * 10 + (*fmt++ - '0');
        }
        switch (*fmt++) {
        case 'd': {
            s32 v = (s32)args[arg++];
            if (v < 0) {
                out[len++] = '-';
                v = -v;
            }
            len += format_unsigned(out + len, (u32)v, 10, width, pad, 0);
            break;
        }
        case 'u':
            len += format_unsigned(out + len, args[arg++], 10, width, pad, 0);
            break;
        case 'x':
            len += format_unsigned(out + len, args[arg++], 16, width, pad, 0);
            break;
        case 'X':
            len += format_unsigned(out + len, args[arg++], 16, width, pad, 1);
            break;
        case 'o':
            len += format_unsigned(out + len, args[arg++], 8, width, pad, 0);
            break;
        case 'c':
            out[len++] = (char)args[arg++];
            break;
        case 's': {
            /* A string argument travels as its address in a u32, which needs a target with 32-bit
               pointers. */
            const char* s = (const char*)args[arg++];
            while (*s && len < size - 1) {
                out[len++] = *s++;
            }
            break;
        }
        /* The unknown letter is already consumed and takes no argument, so "%%" prints a single
           "%". */
        default:
            out[len++] = '%';
            break;
        }
    }
    out[len] = 0;
    return len;
}

static u32 crc_table[256];

/* Must run before crc32, and before program_start derives its numbers from the table. For i = 128,
   seven shifts bring the 1 bit to the bottom and the eighth step gives 0xEDB88320. */
static void crc32_init(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        crc_table[i] = c;
    }
}

static u32 crc32(const u8* data, u32 length) {
    /* Starting from all ones makes leading zero bytes change the result. The final inversion turns
       an empty input into 0. */
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < length; ++i) {
        c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

static u16 fletcher16(const u8* data, u32 length) {
    u32 a = 0;
    u32 b = 0;
    for (u32 i = 0; i < length; ++i) {
        /* Reducing at each step keeps both sums within 0 to 254, so each fits its byte of the
           result. Since b adds up the running a, order counts: bytes 1, 2 give 0x0403 and 2, 1
           give 0x0503. */
        a = (a + data[i]) % 255;
        b = (b + a) % 255;
    }
    return (u16)((b << 8) | a);
}

static void insertion_sort(s32* v, int n) {
    for (int i = 1; i < n; ++i) {
        s32 x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
}

static void quick_sort(s32* v, int lo, int hi) {
    while (hi - lo > 16) {
        /* The pivot is copied by value because the swaps may move the element it came from. */
        s32 pivot = v[(lo + hi) / 2];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (v[i] < pivot) {
                ++i;
            }
            while (v[j] > pivot) {
                --j;
            }
            if (i <= j) {
                s32 t = v[i];
                v[i] = v[j];
                v[j] = t;
                ++i;
                --j;
            }
        }
        /* Recursing into the shorter part and looping on the longer keeps the recursion depth
           logarithmic. Parts of 17 elements or fewer are left to insertion_sort. */
        if (j - lo < hi - i) {
            quick_sort(v, lo, j);
            lo = i;
        } else {
            quick_sort(v, i, hi);
            hi = j;
        }
    }
    insertion_sort(v + lo, hi - lo + 1);
}

struct entry {
    /* Only the pointer is kept, so the string must outlive the table and stay unchanged. */
    const char* key;
    u32 value;
    struct entry* next;
};

static struct entry pool[TABLE_SIZE * 2];
static struct entry* buckets[TABLE_SIZE];
static int pool_used;

static u32 hash_string(const char* s) {
    u32 h = 2166136261u;
    while (*s) {
        /* The cast keeps bytes above 127 from being sign-extended where char is signed. */
        h = (h ^ (u8)*s++) * 16777619u;
    }
    return h;
}

static int string_equal(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    /* True only if both strings ended together: "run" against "runs" stops at 0 and 's'. */
    return *a == *b;
}

static struct entry* table_find(const char* key) {
    for (struct entry* e = buckets[hash_string(key) % TABLE_SIZE]; e; e = e->next) {
        if (string_equal(e->key, key)) {
            return e;
        }
    }
    return 0;
}

/* Returns 1 for a new key, 0 for a replaced value and -1 when the pool is used up. Looking up
   first lets a known key be updated even with a full pool. */
static int table_put(const char* key, u32 value) {
    struct entry* e = table_find(key);
    if (e) {
        e->value = value;
        return 0;
    }
    if (pool_used == TABLE_SIZE * 2) {
        return -1;
    }
    e = &pool[pool_used++];
    e->key = key;
    e->value = value;
    u32 b = hash_string(key) % TABLE_SIZE;
    e->next = buckets[b];
    buckets[b] = e;
    return 1;
}

enum op { OP_PUSH, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_DUP, OP_SWAP, OP_JZ, OP_JMP, OP_PRINT,
          OP_LOAD, OP_STORE, OP_HALT };

static s32 run_program(const u8* code, u32 length, s32* memory) {
    s32 stack[STACK_DEPTH];
    int sp = 0;
    u32 pc = 0;
    char line[64];
    while (pc < length) {
        switch ((enum op)code[pc++]) {
        case OP_PUSH:
            /* The operand is 16 bits, low byte first and never negative: bytes 10, 0 push 10. */
            stack[sp++] = (s32)(code[pc] | (code[pc + 1] << 8));
            pc += 2;
            break;
        case OP_ADD:
            --sp;
            stack[sp - 1] += stack[sp];
            break;
        case OP_SUB:
            --sp;
            stack[sp - 1] -= stack[sp];
            break;
        case OP_MUL:
            --sp;
            stack[sp - 1] *= stack[sp];
            break;
        case OP_DIV:
            --sp;
            stack[sp - 1] = stack[sp] ? stack[sp - 1] / stack[sp] : 0;
            break;
        case OP_DUP:
            stack[sp] = stack[sp - 1];
            ++sp;
            break;
        case OP_SWAP: {
            s32 t = stack[sp - 1];
            stack[sp - 1] = stack[sp - 2];
            stack[sp - 2] = t;
            break;
        }
        case OP_JZ:
            if (stack[--sp] == 0) {
                /* Targets are absolute offsets held in one byte, so a jump reaches only offsets 0
                   to 255. The other branch must step over that byte. */
                pc = code[pc];
            } else {
                ++pc;
            }
            break;
        case OP_JMP:
            pc = code[pc];
            break;
        case OP_PRINT: {
            u32 args[1] = {(u32)stack[--sp]};
            format(line, sizeof line, "value %d\n", args);
            put_string(line);
            break;
        }
        case OP_LOAD:
            /* The slot number comes from the code, so it must lie within the caller's memory. */
            stack[sp++] = memory[code[pc++]];
            break;
        case OP_STORE:
            memory[code[pc++]] = stack[--sp];
            break;
        case OP_HALT:
            return sp > 0 ? stack[sp - 1] : 0;
        }
        if (sp < 0 || sp >= STACK_DEPTH) {
            return -1;
        }
    }
    return 0;
}

typedef s32 fixed;
#define FIXED_ONE (1 << 16)

static fixed fixed_mul(fixed a, fixed b) {
    /* The 64-bit product has 32 fraction bits, and the shift drops 16: 1.5 * 2.0 is 0x18000 *
       0x20000 = 0x300000000, giving 0x30000, or 3.0. */
    return (fixed)(((long long)a * b) >> 16);
}

static fixed fixed_div(fixed a, fixed b) {
    return b ? (fixed)(((long long)a << 16) / b) : 0;
}

static fixed fixed_sqrt(fixed x) {
    if (x <= 0) {
        return 0;
    }
    /* Newton's method from a nonzero start, with a fixed twelve steps and no convergence test. For
       2.0 it starts at 1.0, then goes to 1.5 and about 1.4167. */
    fixed r = x > FIXED_ONE ? x / 2 : FIXED_ONE;
    for (int i = 0; i < 12; ++i) {
        r = (r + fixed_div(x, r)) / 2;
    }
    return r;
}

/* Matrices are stored row by row. The output must not overlap an input, since inputs are still
   read after results are written. */
static void matrix_multiply(const fixed* a, const fixed* b, fixed* c, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            fixed sum = 0;
            for (int k = 0; k < n; ++k) {
                sum += fixed_mul(a[i * n + k], b[k * n + j]);
            }
            c[i * n + j] = sum;
        }
    }
}

static const char* const names[] = {"reset", "halt", "step", "run", "read", "write", "break",
                                    "watch", "trace", "cache", "tlb", "register", "memory"};

static s32 numbers[128];
static fixed ma[16], mb[16], mc[16];
static s32 vm_memory[16];

void program_start(void) {
    char line[128];
    u32 args[4];
    crc32_init();
    for (int i = 0; i < 128; ++i) {
        /* The low 16 bits less 0x8000 give values from -32768 to 32767, so the sort meets both
           signs. */
        numbers[i] = (s32)(crc_table[i] & 0xFFFF) - 0x8000;
    }
    quick_sort(numbers, 0, 127);
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i) {
        table_put(names[i], crc32((const u8*)names[i], 5));
    }
    for (int i = 0; i < 16; ++i) {
        ma[i] = (i + 1) * FIXED_ONE;
        mb[i] = fixed_sqrt((i + 2) * FIXED_ONE);
    }
    matrix_multiply(ma, mb, mc, 4);
    /* Counts slot 0 down from 10, printing 10 to 1. Offset 5 is the loop's LOAD and offset 21 the
       last HALT, so inserting bytes means changing both targets. Each pass leaves the stack empty,
       so the run returns 0. */
    static const u8 code[] = {OP_PUSH, 10, 0, OP_STORE, 0, OP_LOAD,  0,       OP_DUP, OP_PRINT,
                              OP_PUSH, 1,  0, OP_SUB,   OP_DUP, OP_STORE, 0,  OP_JZ,  21,
                              OP_JMP,  5,  OP_HALT, OP_HALT};
    args[0] = (u32)run_program(code, sizeof code, vm_memory);
    /* Sums the sorted array's bytes as they lie in memory, so the result depends on the target's
       byte order. */
    args[1] = fletcher16((const u8*)numbers, sizeof numbers);
    args[2] = (u32)mc[5];
    args[3] = table_find("watch") ? table_find("watch")->value : 0;
    format(line, sizeof line, "vm %d sum %04x m %08X crc %x\n", args);
    put_string(line);
    for (;;) {
    }
}
