/* A bare-metal program that asks the host for everything through the UHI trap (SDBBP 1, the
   operation in t9, its arguments in a0 to a3, the answers in v0 and v1). Its arguments name what
   it does, in order:
     files      writes uhi_out.txt, reads it back through a second descriptor, seeks, stats,
                and writes and unlinks uhi_gone.txt; reports on standard output
     args       prints every argument with its index
     sizes      prints the length every argument is given with
     plog       a log line with a decimal conversion
     plogx      a log line with a hexadecimal conversion
     stderr     a line on standard error
     memory     the memory range, kept in memory_low and memory_high
     stdin      reads up to 10 bytes of standard input and prints them with their count
     assert     fails an assert (__mips_assert), then prints that it went on
     escape     opens ../escape.txt for writing and prints the answer and the error number
     exception  reports a saved exception context (the host stops the program)
     boot       reports boot failure 7 (the host stops the program)
   and then exits with 40 plus the argument count. */

enum {
    UHI_EXIT = 1,
    UHI_OPEN = 2,
    UHI_CLOSE = 3,
    UHI_READ = 4,
    UHI_WRITE = 5,
    UHI_LSEEK = 6,
    UHI_UNLINK = 7,
    UHI_FSTAT = 8,
    UHI_ARGC = 9,
    UHI_ARGNLEN = 10,
    UHI_ARGN = 11,
    UHI_RAMRANGE = 12,
    UHI_PLOG = 13,
    UHI_ASSERT = 14,
    UHI_EXCEPTION = 15,
    UHI_BOOTFAIL = 23,
};

/* The target's open flags as newlib gives them. */
#define O_RDONLY 0
#define O_WRONLY 1
#define O_CREAT 0x200
#define O_TRUNC 0x400

struct uhi_answer {
    long value;
    long error;
};

static struct uhi_answer uhi(long code, long a0, long a1, long a2, long a3) {
    register long t9 __asm__("$25") = code;
    register long r4 __asm__("$4") = a0;
    register long r5 __asm__("$5") = a1;
    register long r6 __asm__("$6") = a2;
    register long r7 __asm__("$7") = a3;
    register long v0 __asm__("$2");
    register long v1 __asm__("$3") = 0;
    __asm__ __volatile__("sdbbp 1"
                         : "=r"(v0), "+r"(v1)
                         : "r"(t9), "r"(r4), "r"(r5), "r"(r6), "r"(r7)
                         : "memory");
    struct uhi_answer answer = {v0, v1};
    return answer;
}

static long call(long code, long a0, long a1, long a2) {
    return uhi(code, a0, a1, a2, 0).value;
}

volatile unsigned long memory_low;
volatile unsigned long memory_high;
volatile long program_exit;

static unsigned long length(const char* text) {
    unsigned long n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

static void put(int descriptor, const char* text) {
    call(UHI_WRITE, descriptor, (long)text, (long)length(text));
}

static void put_number(int descriptor, long value) {
    char digits[24];
    int at = 23;
    int negative = value < 0;
    unsigned long magnitude = negative ? -(unsigned long)value : (unsigned long)value;
    digits[at] = 0;
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        digits[--at] = '-';
    }
    put(descriptor, digits + at);
}

static int same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static char contents[300];
static char readback[sizeof contents + 8];
static char argument[64];
/* The stat block of the host (104 bytes of UHI's layout). */
static unsigned char status_block[104] __attribute__((aligned(8)));

static void files(void) {
    for (unsigned i = 0; i < sizeof contents; ++i) {
        contents[i] = (char)(i % 26 + ((i / 26) % 2 ? 'a' : 'A'));
    }
    contents[sizeof contents - 1] = '\n';
    long out = call(UHI_OPEN, (long)"uhi_out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    long written = call(UHI_WRITE, out, (long)contents, sizeof contents);
    call(UHI_CLOSE, out, 0, 0);
    long in = call(UHI_OPEN, (long)"uhi_out.txt", O_RDONLY, 0);
    long read = call(UHI_READ, in, (long)readback, sizeof readback);
    int equal = read == (long)sizeof contents;
    for (unsigned i = 0; equal && i < sizeof contents; ++i) {
        equal = readback[i] == contents[i];
    }
    long position = call(UHI_LSEEK, in, 26, 0);
    long again = call(UHI_READ, in, (long)readback, 4);
    readback[4] = '\n';
    readback[5] = 0;
    long stat = call(UHI_FSTAT, in, (long)status_block, 0);
    call(UHI_CLOSE, in, 0, 0);
    long gone = call(UHI_OPEN, (long)"uhi_gone.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    call(UHI_WRITE, gone, (long)"gone\n", 5);
    call(UHI_CLOSE, gone, 0, 0);
    long unlinked = call(UHI_UNLINK, (long)"uhi_gone.txt", 0, 0);
    put(1, "files written ");
    put_number(1, written);
    put(1, " read ");
    put_number(1, read);
    put(1, equal ? " equal" : " differ");
    put(1, " seek ");
    put_number(1, position);
    put(1, " again ");
    put_number(1, again);
    put(1, " stat ");
    put_number(1, stat);
    put(1, " unlink ");
    put_number(1, unlinked);
    put(1, "\n");
    put(1, readback);
}

static void args(long count, int sizes) {
    for (long i = 0; i < count; ++i) {
        long size = call(UHI_ARGNLEN, i, 0, 0);
        if (size <= 0 || size >= (long)sizeof argument) {
            put(1, "argument too long\n");
            continue;
        }
        call(UHI_ARGN, i, (long)argument, 0);
        put(1, sizes ? "size " : "arg ");
        put_number(1, i);
        put(1, " ");
        if (sizes) {
            put_number(1, size);
        } else {
            put(1, argument);
        }
        put(1, "\n");
    }
}


static void memory(void) {
    struct uhi_answer range = uhi(UHI_RAMRANGE, 0, 0, 0, 0);
    memory_low = (unsigned long)range.value;
    memory_high = (unsigned long)range.error;
}

static void standard_input(void) {
    char text[11];
    for (int i = 0; i < 11; ++i) {
        text[i] = 0;
    }
    long got = call(UHI_READ, 0, (long)text, 10);
    put(1, "stdin ");
    put_number(1, got);
    put(1, " ");
    put(1, text);
    put(1, "\n");
}

/* The assert routine the host recognises by its name. */
void __attribute__((noinline)) __mips_assert(const char* expression, const char* file, int line) {
    uhi(UHI_ASSERT, (long)expression, (long)file, line, 0);
}

static void escape(void) {
    struct uhi_answer answer =
        uhi(UHI_OPEN, (long)"../escape.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644, 0);
    put(1, "escape ");
    put_number(1, answer.value);
    put(1, " errno ");
    put_number(1, answer.error);
    put(1, "\n");
}

/* A 32-bit saved context: registers, EPC, BadVAddr, a word, Status, Cause, BadInstr,
   BadPInstr. */
static unsigned int context[39];

static void exception(void) {
    for (int i = 0; i < 32; ++i) {
        context[i] = 0x01010101u * (unsigned)i;
    }
    context[32] = 0x80001234u;
    context[33] = 0xdeadbeefu;
    context[34] = 0x55555555u;
    context[35] = 0x00400004u;
    context[36] = 0x0000001cu; /* exception code 7 */
    context[37] = 0x8c820000u;
    context[38] = 0x10000003u;
    call(UHI_EXCEPTION, (long)context, 0, 0);
}

int main(void) {
    long count = call(UHI_ARGC, 0, 0, 0);
    for (long i = 1; i < count; ++i) {
        call(UHI_ARGN, i, (long)argument, 0);
        if (same(argument, "files")) {
            files();
        } else if (same(argument, "args")) {
            args(count, 0);
        } else if (same(argument, "sizes")) {
            args(count, 1);
        } else if (same(argument, "plog")) {
            call(UHI_PLOG, (long)"plog decimal %d\n", 42, 0);
        } else if (same(argument, "plogx")) {
            call(UHI_PLOG, (long)"plog hex %x\n", 0xbeef, 0);
        } else if (same(argument, "stderr")) {
            put(2, "to standard error\n");
        } else if (same(argument, "memory")) {
            memory();
        } else if (same(argument, "stdin")) {
            standard_input();
        } else if (same(argument, "assert")) {
            __mips_assert("count > 99", "uhi.c", 77);
            put(1, "after assert\n");
        } else if (same(argument, "escape")) {
            escape();
        } else if (same(argument, "exception")) {
            exception();
        } else if (same(argument, "boot")) {
            call(UHI_BOOTFAIL, 7, 0, 0);
        }
    }
    program_exit = 40 + count;
    call(UHI_EXIT, 40 + count, 0, 0);
    return (int)count;
}
