/* A program shaped as a Nucleus kernel runs it: the kernel's circular list of created control
   blocks holds "Main" (which runs and calls nucleus_stop, the tests' breakpoint), "Timer",
   a block whose id is not the task marker, "Shell" and "Idle". Each task's saved stack pointer
   points at the frame its switch saved at the top of its own stack: Timer and Idle were
   interrupted (frame type 0, every register but k0, k1, gp and sp), Shell gave way itself
   (frame type 1, the callee-saved registers only). A frame's registers are the task's marker
   plus the register's number, the floating-point registers the marker plus 0x100 plus theirs,
   the return address the task's entry. */
#define BLOCKS 5
#define STACK_WORDS 256
#define TASK_ID 0x5441534Bul

typedef unsigned long UNSIGNED;

typedef struct CS_NODE_STRUCT {
    struct CS_NODE_STRUCT* cs_previous;
    struct CS_NODE_STRUCT* cs_next;
    unsigned char cs_priority;
} CS_NODE;

typedef struct TC_TCB_STRUCT {
    CS_NODE tc_created;
    UNSIGNED tc_id;
    char tc_name[8];
    unsigned char tc_status;
    unsigned char tc_priority;
    void* tc_stack_start;
    void* tc_stack_end;
    void* tc_stack_pointer;
    UNSIGNED tc_stack_size;
    void (*tc_entry)(void);
} TC_TCB;

typedef struct ESAL_AR_MIN_STK_STRUCT {
    UNSIGNED r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15;
    UNSIGNED r24, r25, r31;
    UNSIGNED rtn_address;
    UNSIGNED hi, lo, sr;
} ESAL_AR_MIN_STK;

typedef struct ESAL_AR_STK_STRUCT {
    UNSIGNED stack_type;
    UNSIGNED r16, r17, r18, r19, r20, r21, r22, r23, r30;
    ESAL_AR_MIN_STK min_stack;
    UNSIGNED f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15;
    UNSIGNED f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    UNSIGNED fpu_ctl31;
} ESAL_AR_STK;

typedef struct ESAL_TS_STK_STRUCT {
    UNSIGNED stack_type;
    UNSIGNED r16, r17, r18, r19, r20, r21, r22, r23, r30;
    UNSIGNED f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
} ESAL_TS_STK;

CS_NODE* TCD_Created_Tasks_List;
TC_TCB* TCD_Current_App_Task;
TC_TCB NU_blocks[BLOCKS];
UNSIGNED NU_stacks[BLOCKS][STACK_WORDS] __attribute__((aligned(16)));
const UNSIGNED NU_markers[BLOCKS] = {0x13000000, 0x24000000, 0x35000000, 0x46000000, 0x57000000};
volatile unsigned int nucleusProgress;

/* The kernel's entry from reset, by which a debugger knows the kernel. */
void ESAL_Entry(void) {
    nucleusProgress++;
}

static void FillTsFrame(ESAL_TS_STK* frame, UNSIGNED m) {
    UNSIGNED* r = &frame->r16;
    UNSIGNED* f = &frame->f20;
    int i;
    frame->stack_type = 1;
    for (i = 0; i < 8; ++i)
        r[i] = m + 16 + i;
    frame->r30 = m + 30;
    for (i = 0; i < 12; ++i)
        f[i] = m + 0x100 + 20 + i;
}

static void FillArFrame(ESAL_AR_STK* frame, UNSIGNED m, void (*entry)(void)) {
    UNSIGNED* r = &frame->r16;
    UNSIGNED* low = &frame->min_stack.r1;
    UNSIGNED* f = &frame->f0;
    int i;
    frame->stack_type = 0;
    for (i = 0; i < 8; ++i)
        r[i] = m + 16 + i;
    frame->r30 = m + 30;
    for (i = 0; i < 15; ++i)
        low[i] = m + 1 + i;
    frame->min_stack.r24 = m + 24;
    frame->min_stack.r25 = m + 25;
    frame->min_stack.r31 = m + 31;
    frame->min_stack.rtn_address = (UNSIGNED)entry;
    frame->min_stack.hi = m + 64;
    frame->min_stack.lo = m + 65;
    frame->min_stack.sr = m + 84;
    for (i = 0; i < 32; ++i)
        f[i] = m + 0x100 + i;
    frame->fpu_ctl31 = m + 71;
}

/* The kernel's task creation: the frame on the task's stack (a full one unless it gives way
   itself), the block at the created list's end. */
void NU_Create_Task(TC_TCB* task, const char* name, int number, void (*entry)(void),
                    int solicited, UNSIGNED id) {
    UNSIGNED* top = NU_stacks[number] + STACK_WORDS;
    int i;
    for (i = 0; i < 7 && name[i]; ++i)
        task->tc_name[i] = name[i];
    task->tc_name[i] = 0;
    task->tc_id = id;
    task->tc_priority = (unsigned char)number;
    task->tc_stack_start = NU_stacks[number];
    task->tc_stack_end = top;
    task->tc_stack_size = sizeof NU_stacks[number];
    task->tc_entry = entry;
    if (solicited) {
        ESAL_TS_STK* frame = (ESAL_TS_STK*)top - 1;
        FillTsFrame(frame, NU_markers[number]);
        task->tc_stack_pointer = frame;
    } else {
        ESAL_AR_STK* frame = (ESAL_AR_STK*)top - 1;
        FillArFrame(frame, NU_markers[number], entry);
        task->tc_stack_pointer = frame;
    }
    if (TCD_Created_Tasks_List == 0) {
        task->tc_created.cs_next = &task->tc_created;
        task->tc_created.cs_previous = &task->tc_created;
        TCD_Created_Tasks_List = &task->tc_created;
    } else {
        CS_NODE* first = TCD_Created_Tasks_List;
        CS_NODE* last = first->cs_previous;
        task->tc_created.cs_next = first;
        task->tc_created.cs_previous = last;
        last->cs_next = &task->tc_created;
        first->cs_previous = &task->tc_created;
    }
}

void nucleus_stop(void) {
    nucleusProgress++;
}

static void MainTask(void) {
    for (;;)
        nucleus_stop();
}

static void TimerTask(void) {
    for (;;)
        nucleusProgress += 1;
}

static void OtherBlock(void) {
    for (;;)
        nucleusProgress += 2;
}

static void ShellTask(void) {
    for (;;)
        nucleusProgress += 3;
}

static void IdleTask(void) {
    for (;;)
        ESAL_Entry();
}

int main(void) {
    TCD_Created_Tasks_List = 0;
    NU_Create_Task(&NU_blocks[0], "Main", 0, MainTask, 0, TASK_ID);
    NU_Create_Task(&NU_blocks[1], "Timer", 1, TimerTask, 0, TASK_ID);
    NU_Create_Task(&NU_blocks[2], "HISR", 2, OtherBlock, 0, 0);
    NU_Create_Task(&NU_blocks[3], "Shell", 3, ShellTask, 1, TASK_ID);
    NU_Create_Task(&NU_blocks[4], "Idle", 4, IdleTask, 0, TASK_ID);
    TCD_Current_App_Task = &NU_blocks[0];
    MainTask();
    return 0;
}
