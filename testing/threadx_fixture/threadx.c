/* A program shaped as a ThreadX kernel runs it: three threads with their control blocks on the
   kernel's created list, switched by the kernel's frames. A thread that gives up the processor
   saves a solicited frame (kind 0) on its own stack; one taken by an interrupt an interrupt frame
   (kind 1); a new thread starts from an interrupt frame built on its stack. Alpha yields to beta,
   beta is interrupted and gamma starts, gamma yields back to alpha, and alpha calls
   threadx_stop: then beta waits in an interrupt frame and gamma in a solicited one.

   The registers the frames save carry marker values the threads give (a register's number plus
   the thread's marker), so that two builds of the program save the same values; only the stack
   pointers, frame pointers and code addresses differ between builds. */

typedef unsigned long ULONG;
typedef unsigned int UINT;
typedef char CHAR;

typedef struct TX_THREAD_STRUCT {
    ULONG tx_thread_id;
    ULONG tx_thread_run_count;
    /* Where the thread's frame is while it does not run (the context switch knows the offset). */
    void *tx_thread_stack_ptr;
    void *tx_thread_stack_start;
    void *tx_thread_stack_end;
    ULONG tx_thread_stack_size;
    ULONG tx_thread_time_slice;
    ULONG tx_thread_new_time_slice;
    struct TX_THREAD_STRUCT *tx_thread_ready_next;
    struct TX_THREAD_STRUCT *tx_thread_ready_previous;
    CHAR *tx_thread_name;
    UINT tx_thread_priority;
    UINT tx_thread_state;
    UINT tx_thread_delayed_suspend;
    UINT tx_thread_suspending;
    UINT tx_thread_preempt_threshold;
    void (*tx_thread_entry)(ULONG);
    ULONG tx_thread_entry_parameter;
    struct TX_THREAD_STRUCT *tx_thread_created_next;
    struct TX_THREAD_STRUCT *tx_thread_created_previous;
} TX_THREAD;

_Static_assert(__builtin_offsetof(TX_THREAD, tx_thread_stack_ptr) == 2 * sizeof(ULONG),
               "the context switch saves the stack pointer after two words");

#ifndef TX_CORES
#define TX_CORES 1
#endif

TX_THREAD *_tx_thread_created_ptr;
ULONG _tx_thread_created_count;
#if TX_CORES > 1
TX_THREAD *_tx_thread_current_ptr[TX_CORES];
#define CURRENT_THREAD _tx_thread_current_ptr[0]
#else
TX_THREAD *_tx_thread_current_ptr;
#define CURRENT_THREAD _tx_thread_current_ptr
#endif
/* No floating-point or DSP context in the frames. */
ULONG _tx_build_options = 0;
/* What the frames save as the status register. */
ULONG _tx_thread_status_word = 0x0000FF01;

#define TX_READY 0
#define TX_SUSPENDED 3
#define STACK_WORDS 1024
#define INTERRUPT_FRAME_WORDS 32

ULONG tx_stack_alpha[STACK_WORDS] __attribute__((aligned(16)));
ULONG tx_stack_beta[STACK_WORDS] __attribute__((aligned(16)));
ULONG tx_stack_gamma[STACK_WORDS] __attribute__((aligned(16)));
TX_THREAD tx_thread_alpha, tx_thread_beta, tx_thread_gamma;
volatile ULONG threadx_progress;

void _tx_thread_system_return(ULONG marker);
void _tx_thread_interrupt_point(ULONG marker);
void _tx_thread_restore(TX_THREAD *thread) __attribute__((noreturn));

void _tx_initialize_low_level(void) {
    threadx_progress = 0;
}

/* The next thread on the created list becomes the current one. */
TX_THREAD *_tx_thread_pick_next(void) {
    TX_THREAD *next = CURRENT_THREAD->tx_thread_created_next;
    CURRENT_THREAD->tx_thread_state = TX_SUSPENDED;
    next->tx_thread_state = TX_READY;
    next->tx_thread_run_count++;
    CURRENT_THREAD = next;
    return next;
}

/* A new thread's stack holds the interrupt frame it starts from: its entry as the interrupted
   program counter. */
static void tx_thread_stack_build(TX_THREAD *thread, ULONG *stack, void (*entry)(ULONG)) {
    ULONG *frame = stack + STACK_WORDS - 4 - INTERRUPT_FRAME_WORDS;
    for (int i = 0; i < INTERRUPT_FRAME_WORDS; ++i)
        frame[i] = 0;
    frame[0] = 1;
    frame[12] = (ULONG)entry; /* t9, as a call through a register leaves it */
    frame[30] = _tx_thread_status_word;
    frame[31] = (ULONG)entry;
    thread->tx_thread_stack_ptr = frame;
}

static void tx_thread_create(TX_THREAD *thread, CHAR *name, void (*entry)(ULONG), ULONG *stack,
                             UINT priority) {
    thread->tx_thread_id = 0x54485244; /* "THRD" */
    thread->tx_thread_name = name;
    thread->tx_thread_priority = priority;
    thread->tx_thread_preempt_threshold = priority;
    thread->tx_thread_stack_start = stack;
    thread->tx_thread_stack_end = stack + STACK_WORDS;
    thread->tx_thread_stack_size = sizeof(ULONG) * STACK_WORDS;
    thread->tx_thread_entry = entry;
    thread->tx_thread_state = TX_SUSPENDED;
    tx_thread_stack_build(thread, stack, entry);
    if (_tx_thread_created_ptr == 0) {
        _tx_thread_created_ptr = thread;
        thread->tx_thread_created_next = thread;
        thread->tx_thread_created_previous = thread;
    } else {
        TX_THREAD *last = _tx_thread_created_ptr->tx_thread_created_previous;
        last->tx_thread_created_next = thread;
        thread->tx_thread_created_previous = last;
        thread->tx_thread_created_next = _tx_thread_created_ptr;
        _tx_thread_created_ptr->tx_thread_created_previous = thread;
    }
    _tx_thread_created_count++;
}

void tx_thread_relinquish(ULONG marker) {
    threadx_progress++;
    _tx_thread_system_return(marker);
    threadx_progress++;
}

/* The breakpoint of the tests: alpha runs, beta and gamma wait. */
void threadx_stop(void) {
    threadx_progress++;
}

void beta_work(ULONG depth) {
    if (depth > 0) {
        beta_work(depth - 1);
        return;
    }
    _tx_thread_interrupt_point(0x22000000);
    threadx_progress++;
}

void thread_alpha_entry(ULONG input) {
    threadx_progress += input;
    tx_thread_relinquish(0x11000000);
    threadx_stop();
    for (;;)
        threadx_progress++;
}

void thread_beta_entry(ULONG input) {
    threadx_progress += input;
    beta_work(2);
    for (;;)
        threadx_progress++;
}

void thread_gamma_entry(ULONG input) {
    threadx_progress += input;
    tx_thread_relinquish(0x33000000);
    for (;;)
        threadx_progress++;
}

int main(void) {
    _tx_initialize_low_level();
    tx_thread_create(&tx_thread_alpha, "alpha", thread_alpha_entry, tx_stack_alpha, 4);
    tx_thread_create(&tx_thread_beta, "beta worker", thread_beta_entry, tx_stack_beta, 8);
    tx_thread_create(&tx_thread_gamma, "gamma", thread_gamma_entry, tx_stack_gamma, 16);
    CURRENT_THREAD = &tx_thread_alpha;
    tx_thread_alpha.tx_thread_state = TX_READY;
    _tx_thread_restore(&tx_thread_alpha);
}
