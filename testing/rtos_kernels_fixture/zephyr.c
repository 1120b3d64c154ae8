/* A program shaped as a Zephyr kernel runs it: the kernel object's thread list holds two worker
   threads, then the idle and the main thread (each new thread goes to the list's head, so the
   main thread, made first, is last). Each thread's callee-saved stack pointer points at the
   struct gpctx its switch saved at the top of its own stack, whose "sp" member is where the stack
   pointer stood as the context was pushed. The main thread runs and calls zephyr_stop, the
   tests' breakpoint. */
#include "gpctx.h"

#define THREADS 4
#define STACK_WORDS 256

struct _callee_saved {
    reg_t sp;
    reg_t s[8];
    reg_t fp;
    reg_t ra;
};

struct k_thread {
    struct _callee_saved callee_saved;
    struct k_thread* next_thread;
    int prio;
    unsigned int options;
};

struct z_kernel {
    unsigned int nested;
    struct k_thread* current;
    struct k_thread* threads;
};

struct z_kernel _kernel;
struct k_thread _main_thread_s;
struct k_thread _idle_thread_s;
struct k_thread z_workers[2];
reg_t z_stacks[THREADS][STACK_WORDS] __attribute__((aligned(16)));
const reg_t z_markers[THREADS] = {0x11000000, 0x22000000, 0x33000000, 0x44000000};
volatile unsigned int zephyrProgress;

void z_thread_exit(void) {
    for (;;)
        zephyrProgress++;
}

/* The kernel's thread creation: the context on the thread's stack, the thread at the list's
   head. */
void k_thread_create(struct k_thread* thread, int number, void (*entry)(void)) {
    reg_t* top = z_stacks[number] + STACK_WORDS;
    struct gpctx* context = (struct gpctx*)top - 1;
    FillGpctx(context, z_markers[number], (reg_t)context, entry, z_thread_exit);
    thread->callee_saved.sp = (reg_t)context;
    thread->prio = number;
    thread->next_thread = _kernel.threads;
    _kernel.threads = thread;
}

void zephyr_stop(void) {
    zephyrProgress++;
}

static void MainThread(void) {
    for (;;)
        zephyr_stop();
}

static void IdleThread(void) {
    for (;;)
        zephyrProgress += 1;
}

static void FirstWorker(void) {
    for (;;)
        zephyrProgress += 2;
}

static void SecondWorker(void) {
    for (;;)
        zephyrProgress += 3;
}

int main(void) {
    _kernel.threads = 0;
    k_thread_create(&_main_thread_s, 0, MainThread);
    k_thread_create(&_idle_thread_s, 1, IdleThread);
    k_thread_create(&z_workers[0], 2, FirstWorker);
    k_thread_create(&z_workers[1], 3, SecondWorker);
    _kernel.current = &_main_thread_s;
    MainThread();
    return 0;
}
