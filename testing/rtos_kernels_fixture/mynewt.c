/* A program shaped as a Mynewt kernel runs it: the kernel's task list holds four tasks, "main"
   (which runs and calls mynewt_stop, the tests' breakpoint), then "shell", "sensor" and "idle",
   in the order they were made. Each task's saved stack pointer points at the struct gpctx its
   switch saved at the top of its own stack; the "sp" member is the task's stack pointer. */
#include "gpctx.h"

#define TASKS 4
#define STACK_WORDS 256

typedef reg_t os_stack_t;

struct os_task {
    os_stack_t* t_stackptr;
    os_stack_t* t_stacktop;
    unsigned short t_stacksize;
    unsigned char t_taskid;
    unsigned char t_prio;
    const char* t_name;
    struct {
        struct os_task* stqe_next;
    } t_os_task_list;
    unsigned int t_run_time;
};

struct os_task_stailq {
    struct os_task* stqh_first;
    struct os_task** stqh_last;
};

struct os_task_stailq g_os_task_list;
struct os_task* g_current_task;
struct os_task os_tasks[TASKS];
os_stack_t os_stacks[TASKS][STACK_WORDS] __attribute__((aligned(16)));
const reg_t os_markers[TASKS] = {0x15000000, 0x26000000, 0x37000000, 0x48000000};
volatile unsigned int mynewtProgress;

void os_task_exit(void) {
    for (;;)
        mynewtProgress++;
}

/* The kernel's timer service, by which a debugger knows the kernel. */
void os_callout_wakeup_ticks(void) {
    mynewtProgress++;
}

/* The kernel's task creation: the context on the task's stack, the task at the list's tail. */
void os_task_init(struct os_task* task, const char* name, int number, void (*entry)(void)) {
    os_stack_t* top = os_stacks[number] + STACK_WORDS;
    struct gpctx* context = (struct gpctx*)top - 1;
    FillGpctx(context, os_markers[number], (reg_t)top, entry, os_task_exit);
    task->t_stackptr = (os_stack_t*)context;
    task->t_stacktop = top;
    task->t_stacksize = STACK_WORDS;
    task->t_taskid = (unsigned char)number;
    task->t_prio = (unsigned char)(number + 1);
    task->t_name = name;
    task->t_os_task_list.stqe_next = 0;
    *g_os_task_list.stqh_last = task;
    g_os_task_list.stqh_last = &task->t_os_task_list.stqe_next;
}

void mynewt_stop(void) {
    mynewtProgress++;
}

static void MainTask(void) {
    for (;;)
        mynewt_stop();
}

static void ShellTask(void) {
    for (;;)
        mynewtProgress += 1;
}

static void SensorTask(void) {
    for (;;)
        mynewtProgress += 2;
}

static void IdleTask(void) {
    for (;;)
        os_callout_wakeup_ticks();
}

int main(void) {
    static const char* const names[TASKS] = {"main", "shell", "sensor", "idle"};
    static void (*const entries[TASKS])(void) = {MainTask, ShellTask, SensorTask, IdleTask};
    int i;
    g_os_task_list.stqh_first = 0;
    g_os_task_list.stqh_last = &g_os_task_list.stqh_first;
    for (i = 0; i < TASKS; ++i)
        os_task_init(&os_tasks[i], names[i], i, entries[i]);
    g_current_task = &os_tasks[0];
    MainTask();
    return 0;
}
