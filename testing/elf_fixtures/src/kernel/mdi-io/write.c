/* The write of the file-server library, from the source file the debugger expects it in. */

volatile int written;

__attribute__((noinline)) int write(int fd, const void* buffer, unsigned length) {
    written += fd + (int)length + (buffer != 0);
    return (int)length;
}

int (*const write_entry)(int fd, const void* buffer, unsigned length) = write;
