/* The generic MIPS port: a task's registers in a struct gpctx at its saved stack pointer, which
   the task's stack pointer lies just past. */
#include "../FreeRTOS.h"

typedef unsigned int reg_t;

/* portasm.S stores register n (1 to 31) in word n - 1, then epc, hi, lo and status. */
struct gpctx {
    reg_t at;
    reg_t v[2];
    reg_t a[4];
    reg_t t[8];
    reg_t s[8];
    reg_t t2[2];
    reg_t k[2];
    reg_t gp;
    reg_t sp;
    reg_t fp;
    reg_t ra;
    reg_t epc;
    reg_t hi;
    reg_t lo;
    reg_t status;
};

_Static_assert(sizeof(struct gpctx) == 35 * 4, "portasm.S's context is 35 words");
_Static_assert(__builtin_offsetof(struct gpctx, s) == 15 * 4, "s0 is register 16's word");
_Static_assert(__builtin_offsetof(struct gpctx, epc) == 31 * 4, "epc follows ra");

StackType_t ulPortStatusWord = 0x0000FF01;

/* Keeps the type in the program's debugging information even where nothing names it. */
struct gpctx* pxPortContextOfNewTask;

StackType_t* pxPortInitialiseStack(StackType_t* top, TaskFunction_t code, void* parameters) {
    StackType_t* sp = top - 4; /* the argument words of the task function's caller */
    struct gpctx* context = (struct gpctx*)sp - 1;
    reg_t* words = (reg_t*)context;
    for (unsigned i = 0; i < sizeof(struct gpctx) / sizeof(reg_t); ++i)
        words[i] = 0;
    context->a[0] = (reg_t)parameters;
    context->sp = (reg_t)sp;
    context->epc = (reg_t)code;
    context->status = ulPortStatusWord;
    pxPortContextOfNewTask = context;
    return (StackType_t*)context;
}
