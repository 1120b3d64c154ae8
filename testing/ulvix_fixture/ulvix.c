/* A program shaped as an Ulvix 2 kernel runs it: KRN_reset makes the scheduler, four tasks are
   started onto its live list ("Main", which runs, then "Receiver", "Sender" and "Idle", which
   wait), each with the saved context a new task starts from: every register its marker plus the
   register's number, the stack pointer at the top of the task's own stack, the return address at
   KRN_taskExit and the program counter at the task's entry. Starting a task marks the list
   changed (bit 0 of the head's backward link), as the kernel does for a debugger to see; main
   then calls ulvix_stop, the breakpoint of the tests, with Main the current task. In the third
   context generation Receiver's extension chain holds a context tagged 1 and one tagged "DSP",
   Sender's only the first, Idle has none. Built as the first Ulvix (ULVIX_RUV), each task's
   Ruv context holds its marker plus a number per register instead, and Receiver has a
   floating-point context. */
#include "ulvix.h"

#define TASKS 4
#define STACK_WORDS 512
#define DSP_TAG 0x445350u
#define GENERIC_TAG 1u
#define CHANGED ((unsigned long)1)

KRN_SCHEDULE_T* _KRN_schedule;
KRN_TASK_T* _KRN_current;
static KRN_SCHEDULE_T KRN_scheduler;
KRN_DEBUGLINK_T KRN_debugLink;

/* The kernel's version, as its name tells a debugger. */
const unsigned int ULVIX_VERSION_SYMBOL_2_5p3 __attribute__((used)) = 0x20503;

KRN_TASK_T KRN_tasks[TASKS];
KRN_CTX_T KRN_contexts[TASKS];
KRN_REG_T KRN_stacks[TASKS][STACK_WORDS] __attribute__((aligned(16)));
KRN_DSPCTX_T KRN_extensions[TASKS][2];
RUV_CTX_T KRN_ruvContexts[TASKS];
RUV_FPU_CTX_T KRN_fpuContexts[TASKS];
const KRN_REG_T KRN_markers[TASKS] = {0x11000000, 0x22000000, 0x33000000, 0x44000000};
volatile unsigned int ulvixProgress;

static DQ_T* Unmarked(DQ_T* link) {
    return (DQ_T*)((unsigned long)link & ~CHANGED);
}

void KRN_reset(void) {
    _KRN_schedule = &KRN_scheduler;
    KRN_scheduler.liveTasks.DQ_link.fwd = &KRN_scheduler.liveTasks;
    KRN_scheduler.liveTasks.DQ_link.back = &KRN_scheduler.liveTasks;
    KRN_scheduler.current = 0;
    KRN_scheduler.deferred = 0;
    KRN_scheduler.taskCount = 0;
    KRN_debugLink.version = ULVIX_VERSION_SYMBOL_2_5p3;
    KRN_debugLink.schedule = &KRN_scheduler;
}

#ifdef ULVIX_RUV
/* The Korva tool chain's name of the reset entry in the symbol table: the C name with an
   underscore before it, by which a debugger knows the first Ulvix. */
void _KRN_reset(void) __attribute__((alias("KRN_reset")));
#endif

/* Where a task's entry function returns to. */
void KRN_taskExit(void) {
    for (;;)
        ulvixProgress++;
}

static void FillContext(KRN_CTX_T* context, void (*entry)(void), KRN_REG_T* stackTop,
                        KRN_REG_T marker) {
#if KRN_CTX_GENERATION == 0
    KRN_CTX_T* general = context;
#else
    KRN_GPCTX_T* general = &context->gp;
#endif
    int i;
    general->zero = 0;
    general->at = marker + 1;
    for (i = 0; i < 2; ++i) {
        general->v[i] = marker + 2 + i;
        general->t2[i] = marker + 24 + i;
        general->k[i] = marker + 26 + i;
    }
    for (i = 0; i < 4; ++i)
        general->a[i] = marker + 4 + i;
    for (i = 0; i < 8; ++i) {
        general->t[i] = marker + 8 + i;
        general->s[i] = marker + 16 + i;
    }
    general->gp = marker + 28;
    general->sp = (KRN_REG_T)stackTop;
    general->fp = marker + 30;
    general->ra = (KRN_REG_T)KRN_taskExit;
    general->epc = (KRN_REG_T)entry;
#if KRN_CTX_GENERATION == 0
    for (i = 0; i < 4; ++i) {
        context->hi[i] = marker + 64 + 0x100 * i;
        context->lo[i] = marker + 65 + 0x100 * i;
    }
    context->DSPControl = marker + 0x400;
    context->sr = marker + 84;
    for (i = 0; i < 32; ++i)
        context->fpa.regs[i] = marker + 32 + i;
#else
    general->hi = marker + 64;
    general->lo = marker + 65;
    general->status = marker + 84;
#if KRN_CTX_GENERATION == 1
    for (i = 0; i < 3; ++i) {
        context->dsp.hi[i] = marker + 0x164 + 0x100 * i;
        context->dsp.lo[i] = marker + 0x165 + 0x100 * i;
    }
    context->dsp.dspc = marker + 0x400;
#else
    general->link = 0;
#endif
#endif
}

/* A Ruv context: D0.i marker + i, D1.i marker + 0x100 + i, A0.i marker + 0x1000 + i, A1.i
   marker + 0x1100 + i, the control registers marker + 0x50 to 0x53, the pc the task's entry. */
static void FillRuvContext(RUV_CTX_T* context, void (*entry)(void), KRN_REG_T marker,
                           int withFpu) {
    unsigned int i;
    context->flags = 0;
    context->saveMask = withFpu ? 0x10 : 0;
    context->pc = (unsigned int)(unsigned long)entry;
    for (i = 0; i < 8; ++i) {
        context->d[i][0] = (unsigned int)marker + i;
        context->d[i][1] = (unsigned int)marker + 0x100 + i;
    }
    for (i = 0; i < 5; ++i) {
        context->a[i][0] = (unsigned int)marker + 0x1000 + i;
        context->a[i][1] = (unsigned int)marker + 0x1100 + i;
    }
    context->txrpt = (unsigned int)marker + 0x50;
    context->txbpobits = (unsigned int)marker + 0x51;
    context->txmode = (unsigned int)marker + 0x52;
    context->txdivtime = (unsigned int)marker + 0x53;
}

void KRN_startTask(KRN_TASK_T* task, KRN_CTX_T* context, const char* name, void (*entry)(void),
                   KRN_REG_T* stackTop, KRN_REG_T marker) {
    DQ_T* head = &_KRN_schedule->liveTasks;
    DQ_T* last = Unmarked(head->DQ_link.back);
    task->name = name;
    task->marker = marker;
    task->priority = _KRN_schedule->taskCount;
#ifdef ULVIX_RUV
    {
        int number = (int)(task - KRN_tasks);
        /* Receiver saves floating-point registers too. */
        int withFpu = number == 1;
        FillRuvContext(&KRN_ruvContexts[number], entry, marker, withFpu);
        task->savedRuvContextp = &KRN_ruvContexts[number];
        task->fpuContext = withFpu ? &KRN_fpuContexts[number] : 0;
        if (withFpu) {
            unsigned int i;
            KRN_fpuContexts[number].flags = 0;
            KRN_fpuContexts[number].state = 0;
            for (i = 0; i < 8; ++i)
                KRN_fpuContexts[number].fx[i] = (unsigned int)marker + 0x2000 + i;
        }
    }
#else
    task->savedContext = context;
#endif
    FillContext(context, entry, stackTop, marker);
    task->taskLink.DQ_link.fwd = head;
    task->taskLink.DQ_link.back = last;
    last->DQ_link.fwd = &task->taskLink;
    head->DQ_link.back = (DQ_T*)((unsigned long)&task->taskLink | CHANGED);
    _KRN_schedule->taskCount++;
}

/* Chains the task's extension contexts: the first tagged 1, the second (when asked) "DSP". */
static void Extend(int number, int withDsp) {
#if KRN_CTX_GENERATION == 2
    KRN_DSPCTX_T* first = &KRN_extensions[number][0];
    KRN_DSPCTX_T* dsp = &KRN_extensions[number][1];
    KRN_REG_T marker = KRN_markers[number];
    int i;
    first->header.id = GENERIC_TAG;
    first->header.next = withDsp ? &dsp->header : 0;
    dsp->header.id = DSP_TAG;
    dsp->header.next = 0;
    for (i = 0; i < 3; ++i) {
        dsp->hi[i] = marker + 0x164 + 0x100 * i;
        dsp->lo[i] = marker + 0x165 + 0x100 * i;
    }
    dsp->dspc = marker + 0x400;
    KRN_contexts[number].gp.link = &first->header;
#else
    (void)number;
    (void)withDsp;
#endif
}

/* The breakpoint of the tests: Main runs, the other three wait. */
void ulvix_stop(void) {
    ulvixProgress++;
}

static void MainTask(void) {
    for (;;)
        ulvix_stop();
}

static void ReceiverTask(void) {
    for (;;)
        ulvixProgress += 1;
}

static void SenderTask(void) {
    for (;;)
        ulvixProgress += 2;
}

static void IdleTask(void) {
    for (;;)
        ulvixProgress += 3;
}

int main(void) {
    static const char* const names[TASKS] = {"Main", "Receiver", "Sender", "Idle"};
    static void (*const entries[TASKS])(void) = {MainTask, ReceiverTask, SenderTask, IdleTask};
    int i;
    KRN_reset();
    for (i = 0; i < TASKS; ++i)
        KRN_startTask(&KRN_tasks[i], &KRN_contexts[i], names[i], entries[i],
                      KRN_stacks[i] + STACK_WORDS, KRN_markers[i]);
    Extend(1, 1);
    Extend(2, 0);
    _KRN_current = &KRN_tasks[0];
    _KRN_schedule->current = &KRN_tasks[0];
    MainTask();
    return 0;
}
