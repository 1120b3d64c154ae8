/* A program shaped as a RIOT kernel runs it: four threads in the kernel's array of thread
   pointers, indexed by process id (1 idle, 2 main, 5 worker, 11 logger; the others empty), with
   the count of live threads and the running one. A thread that gives up the processor saves a
   struct gpctx 16 bytes above the stack pointer it keeps in its thread (the argument words of
   the call that switches it out lie between), and the next live process id runs.

   main runs first and yields; worker, logger and idle start from the contexts built for them,
   each yields in turn, main resumes and calls riot_stop: then idle, worker and logger wait in
   contexts. main yields once more and worker resumes, stores the registers it resumed with in
   its row of riot_seen and calls riot_resumed.

   The registers the contexts save carry marker values (a register's number plus the thread's
   marker), so that two builds of the program save the same values; only the stack pointers,
   frame pointers and code addresses differ between builds. */

/* The kernels' MIPS context; riot_switch.S saves register n (1 to 31) in word n - 1, then lo, hi,
   epc and status. */
#include "../rtos_kernels_fixture/gpctx.h"

typedef short kernel_pid_t;

_Static_assert(sizeof(struct gpctx) == 35 * 4, "riot_switch.S's context is 35 words");
_Static_assert(__builtin_offsetof(struct gpctx, epc) == 33 * 4, "riot_switch.S's epc word");

typedef struct _thread {
    /* Where the thread's stack pointer stood when it was switched out (riot_switch.S knows the
       offset). */
    char *sp;
    unsigned char status;
    unsigned char priority;
    kernel_pid_t pid;
    char *stack_start;
    const char *name;
    int stack_size;
} thread_t;

_Static_assert(__builtin_offsetof(thread_t, sp) == 0, "the switch keeps sp at offset 0");

#define MAXTHREADS 16
#define STACK_WORDS 512
#define SEEN_WORDS 34
#define STATUS_RUNNING 9
#define STATUS_PENDING 10

thread_t *sched_threads[MAXTHREADS + 1];
int sched_num_threads;
thread_t *volatile sched_active_thread;
/* What the contexts save as the status register. */
reg_t riot_status_word = 0x0000FF01;
reg_t riot_stacks[4][STACK_WORDS] __attribute__((aligned(16)));
thread_t riot_thread_idle, riot_thread_main, riot_thread_worker, riot_thread_logger;
/* By process id: the registers a thread resumed with (0 to 31, hi, lo). */
reg_t riot_seen[MAXTHREADS + 1][SEEN_WORDS];
volatile reg_t riot_progress;
/* Keeps the type in the program's debugging information. */
struct gpctx *riot_context_of_new_thread;

void riot_yield(reg_t marker, reg_t *seen);
void riot_restore(thread_t *thread) __attribute__((noreturn));

/* The next live process id after the running one becomes the running thread. */
thread_t *sched_run(void) {
    thread_t *active = sched_active_thread;
    for (int step = 1; step <= MAXTHREADS; ++step) {
        thread_t *next = sched_threads[(active->pid - 1 + step) % MAXTHREADS + 1];
        if (next != 0) {
            active->status = STATUS_PENDING;
            next->status = STATUS_RUNNING;
            sched_active_thread = next;
            return next;
        }
    }
    return active;
}

void riot_thread_exit(void) {
    for (;;)
        riot_progress++;
}

/* A new thread's stack holds the context it starts from: its entry as the saved epc. */
static void thread_create(thread_t *thread, reg_t *stack, const char *name, kernel_pid_t pid,
                          void (*entry)(reg_t), reg_t argument) {
    char *top = (char *)(stack + STACK_WORDS) - 16;
    struct gpctx *context = (struct gpctx *)top - 1;
    reg_t *words = (reg_t *)context;
    for (unsigned i = 0; i < sizeof(struct gpctx) / sizeof(reg_t); ++i)
        words[i] = 0;
    context->a[0] = argument;
    context->t2[1] = (reg_t)entry; /* t9, as a call through a register leaves it */
    context->sp = (reg_t)top;
    context->ra = (reg_t)riot_thread_exit;
    context->epc = (reg_t)entry;
    context->status = riot_status_word;
    riot_context_of_new_thread = context;
    thread->sp = (char *)context - 16;
    thread->pid = pid;
    thread->name = name;
    thread->priority = (unsigned char)(15 - pid);
    thread->status = STATUS_PENDING;
    thread->stack_start = (char *)stack;
    thread->stack_size = sizeof(reg_t) * STACK_WORDS;
    sched_threads[pid] = thread;
    sched_num_threads++;
}

/* The breakpoint of the tests: main runs, idle, worker and logger wait. */
void riot_stop(void) {
    riot_progress++;
}

/* Reached when worker has resumed from the context it waited in. */
void riot_resumed(void) {
    riot_progress++;
}

void idle_entry(reg_t input) {
    riot_progress += input;
    riot_yield(0x01000000, riot_seen[1]);
    riot_thread_exit();
}

void main_entry(reg_t input) {
    riot_progress += input;
    riot_yield(0x22000000, riot_seen[2]);
    riot_stop();
    riot_yield(0x22000000, riot_seen[2]);
    riot_thread_exit();
}

void worker_entry(reg_t input) {
    riot_progress += input;
    riot_yield(0x55000000, riot_seen[5]);
    riot_resumed();
    riot_thread_exit();
}

void logger_entry(reg_t input) {
    riot_progress += input;
    riot_yield(0x0B000000, riot_seen[11]);
    riot_thread_exit();
}

int main(void) {
    thread_create(&riot_thread_idle, riot_stacks[0], "idle", 1, idle_entry, 1);
    thread_create(&riot_thread_main, riot_stacks[1], "main", 2, main_entry, 2);
    thread_create(&riot_thread_worker, riot_stacks[2], "worker", 5, worker_entry, 5);
    thread_create(&riot_thread_logger, riot_stacks[3], "logger", 11, logger_entry, 11);
    riot_thread_main.status = STATUS_RUNNING;
    sched_active_thread = &riot_thread_main;
    riot_restore(&riot_thread_main);
}
