/* A program shaped like a small real-time kernel: the task creation of two kernels and the state
   variable of one of them, and the C library's read defined here rather than in the file-server
   library's own source. The file-server functions defined elsewhere are called through pointers
   their own files hold, so that this file's debug information does not declare them. */

struct kernel_state {
    int ticks;
    int tasks;
};

struct kernel_state _kernel;

typedef void (*task_entry)(void);

extern int (*const write_entry)(int fd, const void* buffer, unsigned length);
extern int (*const open_entry)(const char* path, int flags);

__attribute__((noinline)) int xTaskCreate(task_entry entry, const char* name) {
    _kernel.tasks += name[0] != 0;
    return entry != 0;
}

__attribute__((noinline)) int k_thread_create(task_entry entry) {
    _kernel.tasks += 2;
    return entry != 0;
}

__attribute__((noinline)) int read(int fd, void* buffer, unsigned length) {
    *(volatile char*)buffer = (char)(fd + length);
    return (int)length;
}

/* The file-server library's open, which only the ELF symbol table knows: no debug information
   describes code written in a top-level asm statement. */
__asm__(".text\n"
        "    .globl open\n"
        "    .type open, @function\n"
        "    .ent open\n"
        "open:\n"
        "    jr $ra\n"
        "    li $v0, -1\n"
        "    .end open\n"
        "    .size open, .-open\n"
        "    .section .rodata\n"
        "    .globl open_entry\n"
        "    .align 2\n"
        "open_entry:\n"
        "    .word open\n"
        "    .text\n");

static void idle(void) {
    _kernel.ticks++;
}

__attribute__((section(".text.start"))) void _start(void) {
    char byte = 0;
    for (;;) {
        xTaskCreate(idle, "idle");
        k_thread_create(idle);
        write_entry(1, "x", 1);
        read(0, &byte, 1);
        open_entry("f", 0);
        idle();
    }
}
