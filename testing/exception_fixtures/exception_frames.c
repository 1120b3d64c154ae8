/* Handlers of the kinds a MIPS run-time support and kernel have, on the simulated board: each is
   reached from code whose registers the program has recorded where the handler's caller looks
   for them (an exception record handed to the handler, the kernel's saved contexts reached
   through a chain of links or one chained context, the core's EPC), so that a debugger stopped
   in the handler finds the interrupted code at the pc the program recorded. main runs every
   case in turn; each handler calls reached(), where a debugger stops (kinds 1 to 6, in the
   order of main).

   Built twice: with CHAIN_CONTEXT the kernel hands over one chained context (_chain_ctx),
   without it a chain of saved contexts (_chain_chn). */

typedef unsigned int reg_t;

/* The exception record of the run-time support. */
struct xcpt_record {
    reg_t regs[32];
    reg_t epc;
};

/* The kernel's saved context. */
typedef struct {
    struct {
        reg_t r[32];
        reg_t epc;
    } gp;
} KRN_CTX_T;

/* Stores $1 to $31 into the 33 words at base (its own register's word holds the base) and the
   address of the instruction after the stores as the pc word, which then also goes to
   *pc_word. k1 ($27) holds the base and the pc, so its word holds what k1 had before. */
#define RECORD_CONTEXT(base, pc_word)                                                              \
    __asm__ volatile(".set push\n.set noreorder\n.set noat\n"                                     \
                     "sw $1, 4(%0)\n sw $2, 8(%0)\n sw $3, 12(%0)\n sw $4, 16(%0)\n"              \
                     "sw $5, 20(%0)\n sw $6, 24(%0)\n sw $7, 28(%0)\n sw $8, 32(%0)\n"            \
                     "sw $9, 36(%0)\n sw $10, 40(%0)\n sw $11, 44(%0)\n sw $12, 48(%0)\n"         \
                     "sw $13, 52(%0)\n sw $14, 56(%0)\n sw $15, 60(%0)\n sw $16, 64(%0)\n"        \
                     "sw $17, 68(%0)\n sw $18, 72(%0)\n sw $19, 76(%0)\n sw $20, 80(%0)\n"        \
                     "sw $21, 84(%0)\n sw $22, 88(%0)\n sw $23, 92(%0)\n sw $24, 96(%0)\n"        \
                     "sw $25, 100(%0)\n sw $26, 104(%0)\n sw $27, 108(%0)\n sw $28, 112(%0)\n"    \
                     "sw $29, 116(%0)\n sw $30, 120(%0)\n sw $31, 124(%0)\n sw $0, 0(%0)\n"       \
                     "la $27, 1f\n sw $27, 128(%0)\n sw $27, 0(%1)\n"                              \
                     "1:\n.set pop\n"                                                             \
                     :                                                                            \
                     : "r"(base), "r"(pc_word)                                                    \
                     : "memory")

volatile int reached_kind;
/* The interrupted pc of each case, as the program recorded it. */
volatile reg_t xcpt_pc;
volatile reg_t sleep_pc;
volatile reg_t chain_pcs[2];
volatile reg_t quiet_return;
volatile reg_t vector_pc;
/* The interrupted stack pointer of the record's case. */
volatile reg_t xcpt_sp;

void __attribute__((noinline)) reached(int kind) {
    reached_kind = kind;
}

/* ---- An exception record handed to the handler. ---- */

void __attribute__((noinline)) _xcpt_deliver(struct xcpt_record* xcp) {
    reached(1);
    xcp->epc += 0;
}

struct xcpt_record record;

void __attribute__((noinline)) interrupted_by_record(int n) {
    volatile int work = n * 3;
    RECORD_CONTEXT(&record, &xcpt_pc);
    xcpt_sp = record.regs[29];
    _xcpt_deliver(&record);
    work += 1;
}

/* ---- The core's own EPC: a core asleep until an interrupt. ---- */

void __attribute__((noinline)) _sleep(int wake) {
    if (wake) {
        reached(2);
    }
}

void __attribute__((noinline)) interrupted_in_sleep(void) {
    /* The EPC the interrupt would have left: the address of the instruction after the move. */
    __asm__ volatile(".set push\n.set noreorder\n"
                     "la $8, 1f\n mtc0 $8, $14\n ehb\n sw $8, 0(%0)\n"
                     "1:\n.set pop\n"
                     :
                     : "r"(&sleep_pc)
                     : "$8", "memory");
    _sleep(1);
}

/* ---- A handler at an exception entry point: EBase is moved to it and BEV cleared. ---- */

void __attribute__((noinline, aligned(4096))) vector_entry(void) {
    reached(5);
}

/* The interrupted instruction is not the call, so that the frame's pc is the one recorded. */
void __attribute__((noinline)) interrupted_at_vector(void) {
    __asm__ volatile(".set push\n.set noreorder\n"
                     "mfc0 $8, $12\n li $9, 0xffbfffff\n and $8, $8, $9\n mtc0 $8, $12\n"
                     "la $8, vector_entry\n mtc0 $8, $15, 1\n"
                     "la $8, 1f\n mtc0 $8, $14\n ehb\n sw $8, 0(%0)\n"
                     "1: nop\n.set pop\n"
                     :
                     : "r"(&vector_pc)
                     : "$8", "$9", "memory");
    vector_entry();
}

/* ---- A handler that saves EPC in its own frame and then lets it change. ---- */

volatile reg_t epc_saved_pc;
/* What k1 and sp held when the handler was entered, and what EPC held while the handler's callee
   ran. */
volatile reg_t epc_saved_k1;
volatile reg_t epc_saved_sp;
volatile reg_t epc_nested;

void epc_saving_handler(void);

/* Saves k1, copies EPC through k1 into its frame, then leaves EPC as a nested exception taken
   inside it would (at its own call), so that only the frame's copy still holds the interrupted
   pc. It gives EPC back before it returns. */
__asm__(".text\n.globl epc_saving_handler\n.type epc_saving_handler, @function\n"
        ".set push\n.set noreorder\n.set noat\n"
        "epc_saving_handler:\n"
        " addiu $29, $29, -32\n sw $31, 28($29)\n sw $27, 24($29)\n"
        " mfc0 $27, $14\n"
        " sw $27, 20($29)\n"
        " la $26, .Lepc_nested_call\n mtc0 $26, $14\n ehb\n"
        " la $27, epc_nested\n sw $26, 0($27)\n"
        ".Lepc_nested_call:\n jal reached\n li $4, 6\n"
        " lw $27, 20($29)\n mtc0 $27, $14\n ehb\n"
        " lw $27, 24($29)\n lw $31, 28($29)\n jr $31\n addiu $29, $29, 32\n"
        ".set pop\n.size epc_saving_handler, .-epc_saving_handler\n");

/* The interrupted instruction is not the call, and k1 holds a value of its own. */
void __attribute__((noinline)) interrupted_with_saved_epc(void) {
    __asm__ volatile(".set push\n.set noreorder\n"
                     "li $27, 0x6b31c0de\n sw $27, 0(%1)\n sw $29, 0(%2)\n"
                     "la $8, 1f\n mtc0 $8, $14\n ehb\n sw $8, 0(%0)\n"
                     "1: nop\n.set pop\n"
                     :
                     : "r"(&epc_saved_pc), "r"(&epc_saved_k1), "r"(&epc_saved_sp)
                     : "$8", "$27", "memory");
    epc_saving_handler();
}

/* ---- The kernel's saved contexts. ---- */

KRN_CTX_T contexts[2];

#ifdef CHAIN_CONTEXT
/* The one chained context: its address and the address after the interrupted instruction. */
reg_t chain_words[2];
reg_t* _chain_ctx;

void __attribute__((noinline)) _chain_exception(int depth) {
    if (depth > 0) {
        RECORD_CONTEXT(&contexts[depth - 1], &chain_pcs[depth - 1]);
        contexts[depth - 1].gp.epc = 0;
        chain_words[0] = (reg_t)&contexts[depth - 1];
        chain_words[1] = chain_pcs[depth - 1] + 4;
        _chain_ctx = chain_words;
        _chain_exception(depth - 1);
    } else {
        reached(3);
    }
}

void run_chain(void) {
    _chain_exception(1);
}
#else
/* Each link: the next link, its pc after the interrupted instruction in element 2 and its
   context's address in element 4. The innermost context's link is the first. */
reg_t links[2][5];
reg_t* chain_head;
reg_t** _chain_chn = &chain_head;

void __attribute__((noinline)) _chain_exception(int depth) {
    if (depth > 0) {
        RECORD_CONTEXT(&contexts[depth - 1], &chain_pcs[depth - 1]);
        contexts[depth - 1].gp.epc = 0;
        links[depth - 1][0] = (reg_t)chain_head;
        links[depth - 1][2] = chain_pcs[depth - 1] + 4;
        links[depth - 1][4] = (reg_t)&contexts[depth - 1];
        chain_head = links[depth - 1];
        _chain_exception(depth - 1);
    } else {
        reached(3);
    }
}

void __attribute__((noinline)) run_chain(void) {
    /* The outer context: where the chain's first handler interrupted this function. */
    RECORD_CONTEXT(&contexts[1], &chain_pcs[1]);
    contexts[1].gp.epc = 0;
    links[1][0] = 0;
    links[1][2] = chain_pcs[1] + 4;
    links[1][4] = (reg_t)&contexts[1];
    chain_head = links[1];
    _chain_exception(1);
}
#endif

/* ---- A handler that returns to an address no call precedes. ---- */

void __attribute__((noinline)) __exception_handle_quiet(void) {
    reached(4);
}

void __attribute__((noinline)) returned_to_quietly(void) {
    __asm__ volatile(".set push\n.set noreorder\n"
                     "la $31, 1f\n sw $31, 0(%0)\n j __exception_handle_quiet\n nop\n"
                     "1:\n.set pop\n"
                     :
                     : "r"(&quiet_return)
                     : "$31", "memory");
}

int main(void) {
    interrupted_by_record(7);
    interrupted_in_sleep();
    run_chain();
    returned_to_quietly();
    interrupted_at_vector();
    interrupted_with_saved_epc();
    return reached_kind;
}
