/* The saved context of a MIPS task in the shape the kernels' MIPS ports keep it: one register
   per member, the general registers by their ABI names. A task's context is filled as if it had
   been switched out: every register its marker plus the register's number, except the stack
   pointer, the return address (the kernel's task exit) and the saved pc (the task's entry). */
#ifndef RTOS_KERNELS_GPCTX_H
#define RTOS_KERNELS_GPCTX_H

typedef unsigned long reg_t;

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
    reg_t lo;
    reg_t hi;
    reg_t epc;
    reg_t status;
};

static void FillGpctx(struct gpctx* context, reg_t marker, reg_t sp, void (*entry)(void),
                      void (*exit)(void)) {
    int i;
    context->at = marker + 1;
    for (i = 0; i < 2; ++i) {
        context->v[i] = marker + 2 + i;
        context->t2[i] = marker + 24 + i;
        context->k[i] = marker + 26 + i;
    }
    for (i = 0; i < 4; ++i)
        context->a[i] = marker + 4 + i;
    for (i = 0; i < 8; ++i) {
        context->t[i] = marker + 8 + i;
        context->s[i] = marker + 16 + i;
    }
    context->gp = marker + 28;
    context->sp = sp;
    context->fp = marker + 30;
    context->ra = (reg_t)exit;
    context->lo = marker + 65;
    context->hi = marker + 64;
    context->epc = (reg_t)entry;
    context->status = marker + 84;
}

#endif
