/*
 * Runs the DBU debug monitor's command dispatcher as a Linux user program (under QEMU user
 * mode), for tests: a buffer stands in for the DMXSEG and another for target memory, both at
 * fixed addresses, and a script says what to put where, when to call the dispatcher and what to
 * report.
 *
 *   monitor_harness <script> <results>
 *
 * The script is a sequence of records of little-endian 32-bit fields, each starting with its
 * operation; the results file receives what the operations report, in order, little-endian:
 *
 *   1 load n w0..wn-1   the words from DMXSEG offset 0 (each stored as the core's word)
 *   2 write32 off v     one DMXSEG word
 *   3 read32 off        -> the DMXSEG word (4 bytes)
 *   4 poke off n bytes  target memory bytes from its offset off (bytes padded to 4)
 *   5 peek off n        -> n bytes of target memory
 *   6 serve entry       calls the dispatcher at DMXSEG offset entry with the DMXSEG base
 *                       -> its return value (8 bytes); FAULT_MARK | signal when the
 *                       dispatcher met SIGILL, SIGSEGV or SIGBUS (it is then left there)
 *   7 fault             -> the last such fault: its PC and the 32 GPRs (33 x 8 bytes)
 *   0 end
 *
 * The monitor's privileged instructions (CP0, TLB, CACHE) raise SIGILL in user mode, so a test
 * sees how far a command got and what it had prepared.
 *
 * Exit code 0, or 1 for a script it cannot read.
 */

typedef unsigned long size_t;
typedef unsigned char u8;
typedef unsigned int u32;
typedef unsigned long long u64;

#define DMXSEG_ADDRESS 0x20000000UL
#define DMXSEG_SIZE 0x8000UL
#define MEMORY_ADDRESS 0x30000000UL
#define MEMORY_SIZE 0x40000UL
#define SCRIPT_LIMIT (4UL << 20)

enum { op_end, op_load, op_write32, op_read32, op_poke, op_peek, op_serve, op_fault };

#define FAULT_MARK 0xFA17000000000000ULL

/* n64 system calls */
#define SYS_READ 5000
#define SYS_WRITE 5001
#define SYS_OPEN 5002
#define SYS_CLOSE 5003
#define SYS_MMAP 5009
#define SYS_RT_SIGACTION 5013
#define SYS_EXIT 5058

static long system_call(long number, long a, long b, long c, long d, long e, long f) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7") = d;
    register long a4 __asm__("$8") = e;
    register long a5 __asm__("$9") = f;
    __asm__ volatile("syscall"
                     : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3), "+r"(a4), "+r"(a5)
                     :
                     : "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25",
                       "memory");
    /* a3 is non-zero when v0 holds an error number */
    return a3 != 0 ? -v0 : v0;
}

/* The GCC may call these for plain C. */
void* memcpy(void* destination, const void* source, size_t size) {
    u8* to = destination;
    const u8* from = source;
    while (size-- != 0)
        *to++ = *from++;
    return destination;
}

void* memset(void* destination, int value, size_t size) {
    u8* to = destination;
    while (size-- != 0)
        *to++ = (u8)value;
    return destination;
}

static u8 script[SCRIPT_LIMIT];
static size_t script_length;
static size_t position;
static int results = -1;

static void leave(int code) {
    system_call(SYS_EXIT, code, 0, 0, 0, 0, 0);
    for (;;)
        ;
}

static int take(u32* value) {
    if (script_length - position < 4)
        return 0;
    const u8* p = script + position;
    *value = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
    position += 4;
    return 1;
}

static u32 take_or_fail(void) {
    u32 value;
    if (!take(&value))
        leave(1);
    return value;
}

static void report(const void* data, size_t size) {
    const u8* p = data;
    while (size != 0) {
        long written = system_call(SYS_WRITE, results, (long)p, (long)size, 0, 0, 0);
        if (written <= 0)
            leave(1);
        p += written;
        size -= (size_t)written;
    }
}

static void report_le(u64 value, size_t size) {
    u8 bytes[8];
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (u8)(value >> (8 * i));
    report(bytes, size);
}

static void* map_fixed(u64 address, u64 size) {
    /* PROT_READ | PROT_WRITE | PROT_EXEC; MAP_PRIVATE | MAP_ANONYMOUS (0x800) | MAP_FIXED */
    long result = system_call(SYS_MMAP, (long)address, (long)size, 7, 0x2 | 0x800 | 0x10, -1, 0);
    if (result != (long)address)
        leave(1);
    return (void*)address;
}

/* Calls the dispatcher as the monitor's own loop does; every register it may use is kept. */
u64 call_monitor(u64 entry, u64 base);
__asm__(".text\n"
        ".globl call_monitor\n"
        ".set push\n"
        ".set noreorder\n"
        "call_monitor:\n"
        "  dla $12, saved_registers\n"
        "  sd $16, 0($12)\n"
        "  sd $17, 8($12)\n"
        "  sd $18, 16($12)\n"
        "  sd $19, 24($12)\n"
        "  sd $20, 32($12)\n"
        "  sd $21, 40($12)\n"
        "  sd $22, 48($12)\n"
        "  sd $23, 56($12)\n"
        "  sd $28, 64($12)\n"
        "  sd $29, 72($12)\n"
        "  sd $30, 80($12)\n"
        "  sd $31, 88($12)\n"
        "  move $25, $4\n"
        "  move $4, $5\n"
        "  jalr $25\n"
        "  nop\n"
        ".globl call_monitor_resume\n"
        "call_monitor_resume:\n"
        "  dla $12, saved_registers\n"
        "  ld $16, 0($12)\n"
        "  ld $17, 8($12)\n"
        "  ld $18, 16($12)\n"
        "  ld $19, 24($12)\n"
        "  ld $20, 32($12)\n"
        "  ld $21, 40($12)\n"
        "  ld $22, 48($12)\n"
        "  ld $23, 56($12)\n"
        "  ld $28, 64($12)\n"
        "  ld $29, 72($12)\n"
        "  ld $30, 80($12)\n"
        "  ld $31, 88($12)\n"
        "  jr $31\n"
        "  nop\n"
        ".set pop\n");
u64 saved_registers[12];
extern char call_monitor_resume[];

/* The last fault: PC and GPRs as the signal frame holds them. */
static u64 fault_record[33];

/* The kernel's n64 ucontext: sigcontext after flags, link and the 24-byte stack_t; its GPRs
   first, the PC after the FPRs and the eight multiply registers. */
#define UCONTEXT_GPRS 40
#define UCONTEXT_PC (UCONTEXT_GPRS + 72 * 8)

static void on_fault(int signal, void* info, void* context) {
    (void)info;
    u64* gprs = (u64*)((u8*)context + UCONTEXT_GPRS);
    u64* pc = (u64*)((u8*)context + UCONTEXT_PC);
    fault_record[0] = *pc;
    for (int i = 0; i < 32; ++i)
        fault_record[1 + i] = gprs[i];
    /* Back out of the dispatcher as if it had returned the mark. */
    gprs[2] = FAULT_MARK | (u64)signal;
    *pc = (u64)call_monitor_resume;
}

struct kernel_sigaction {
    unsigned int flags;
    void (*handler)(int, void*, void*);
    u64 mask[2];
};

static int catch_faults(void) {
    static const int signals[] = {4 /* SIGILL */, 10 /* SIGBUS */, 11 /* SIGSEGV */};
    for (unsigned i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
        struct kernel_sigaction action = {0x8 /* SA_SIGINFO */, on_fault, {0, 0}};
        if (system_call(SYS_RT_SIGACTION, signals[i], (long)&action, 0, 16, 0, 0) != 0)
            return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 1;
    int in = (int)system_call(SYS_OPEN, (long)argv[1], 0, 0, 0, 0, 0);
    if (in < 0)
        return 1;
    for (;;) {
        long got = system_call(SYS_READ, in, (long)(script + script_length),
                               (long)(SCRIPT_LIMIT - script_length), 0, 0, 0);
        if (got < 0)
            return 1;
        if (got == 0)
            break;
        script_length += (size_t)got;
    }
    system_call(SYS_CLOSE, in, 0, 0, 0, 0, 0);
    /* O_WRONLY | O_CREAT | O_TRUNC (MIPS numbering) */
    results = (int)system_call(SYS_OPEN, (long)argv[2], 0x1 | 0x100 | 0x200, 0644, 0, 0, 0);
    if (results < 0)
        return 1;

    if (!catch_faults())
        return 1;
    u8* dmxseg = map_fixed(DMXSEG_ADDRESS, DMXSEG_SIZE);
    u8* memory = map_fixed(MEMORY_ADDRESS, MEMORY_SIZE);

    for (;;) {
        u32 op;
        if (!take(&op))
            return 1;
        if (op == op_end)
            break;
        if (op == op_load) {
            u32 count = take_or_fail();
            if ((u64)count * 4 > DMXSEG_SIZE)
                return 1;
            for (u32 i = 0; i < count; ++i)
                ((volatile u32*)dmxseg)[i] = take_or_fail();
        } else if (op == op_write32) {
            u32 offset = take_or_fail();
            u32 value = take_or_fail();
            if (offset % 4 != 0 || offset >= DMXSEG_SIZE)
                return 1;
            *(volatile u32*)(dmxseg + offset) = value;
        } else if (op == op_read32) {
            u32 offset = take_or_fail();
            if (offset % 4 != 0 || offset >= DMXSEG_SIZE)
                return 1;
            report_le(*(volatile u32*)(dmxseg + offset), 4);
        } else if (op == op_poke) {
            u32 offset = take_or_fail();
            u32 length = take_or_fail();
            size_t padded = ((size_t)length + 3) & ~(size_t)3;
            if ((u64)offset + length > MEMORY_SIZE || script_length - position < padded)
                return 1;
            memcpy(memory + offset, script + position, length);
            position += padded;
        } else if (op == op_peek) {
            u32 offset = take_or_fail();
            u32 length = take_or_fail();
            if ((u64)offset + length > MEMORY_SIZE)
                return 1;
            report(memory + offset, length);
        } else if (op == op_serve) {
            u32 entry = take_or_fail();
            if (entry % 4 != 0 || entry >= DMXSEG_SIZE)
                return 1;
            report_le(call_monitor(DMXSEG_ADDRESS + entry, DMXSEG_ADDRESS), 8);
        } else if (op == op_fault) {
            for (int i = 0; i < 33; ++i)
                report_le(fault_record[i], 8);
        } else {
            return 1;
        }
    }
    system_call(SYS_CLOSE, results, 0, 0, 0, 0, 0);
    return 0;
}

u64 stack[16384] __attribute__((aligned(16), used));

__asm__(".text\n"
        ".globl __start\n"
        ".set push\n"
        ".set noreorder\n"
        "__start:\n"
        "  ld $4, 0($29)\n"
        "  daddiu $5, $29, 8\n"
        "  dla $29, stack + 8 * 16384\n"
        "  balc main\n"
        "  move $4, $2\n"
        "  li $2, 5058\n"
        "  syscall\n"
        ".set pop\n");
