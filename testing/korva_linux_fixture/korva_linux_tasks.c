/* The task structures of a Korva Linux kernel as its debugger reads them, for a 32-bit build:
   the initial task of each processor in init_tasks, the task list through
   next_task, and each task's saved kernel context (30 words: the flags, the program counter,
   the data and address register pairs, the units' registers) behind thread.kernel_context. The
   program only carries the types and the globals' places; the tests lay the tasks out in the
   target's memory. COMM_BYTES sizes the name. */

#ifndef COMM_BYTES
#define COMM_BYTES 16
#endif

struct mm_struct {
    int mm_users;
    unsigned long start_code;
};

struct kernel_context {
    unsigned int Flags;
    unsigned int CurrPC;
    unsigned int DX[8][2];
    unsigned int AX[4][2];
    unsigned int Units[4];
};

_Static_assert(sizeof(struct kernel_context) == 30 * 4, "the saved context is 30 words");

struct thread_struct {
    unsigned long flags;
    struct kernel_context *kernel_context;
};

struct task_struct {
    volatile long state;
    unsigned int flags;
    struct mm_struct *mm;
    int pid;
    int tgid;
    struct task_struct *next_task;
    struct task_struct *prev_task;
    char comm[COMM_BYTES];
    struct thread_struct thread;
};

struct task_struct *init_tasks[2];
struct task_struct *current;

int main(void) {
    return init_tasks[0] != 0 && current != 0;
}
