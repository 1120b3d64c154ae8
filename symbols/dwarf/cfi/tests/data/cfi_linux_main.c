/* The Linux build of the call-frame programs, for a debugger to stop in under user-mode
   emulation. */

extern volatile int cfi_sink;
int cfi_many_saved(int n);
int cfi_vla(int n);
int cfi_alloca(int n);
int cfi_unwound(int n);

int main(void) {
    cfi_sink = 2;
    return (cfi_many_saved(cfi_sink) + cfi_vla(cfi_sink + 4) + cfi_alloca(cfi_sink + 3) +
            cfi_unwound(cfi_sink)) & 1;
}
