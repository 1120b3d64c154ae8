/* The fixture of return addresses that only the call-frame information places: main calls
   cfi_saved_ra (cfi_saved_ra.S), which saves its return address through another register than
   the stack pointer, so that no reading of its code finds the save; its .debug_frame says where
   it is. cfi_saved_ra calls cfi_stop, a leaf to break in. Built for the simulated board and as a
   static Linux program for qemu-user entered at main; main calls the chain in an endless loop. */

volatile int cfi_sink;
int cfi_rounds;

int cfi_saved_ra(int value);

__attribute__((noipa)) int cfi_stop(int value) {
    cfi_sink = value;
    return value + 1;
}

__attribute__((noipa)) int cfi_caller(int round) {
    volatile int kept = round + 5;
    return cfi_saved_ra(kept) + kept; /* call:cfi_saved_ra */
}

int main(void) {
    for (;;) {
        cfi_sink = cfi_caller(cfi_rounds & 3); /* call:cfi_caller */
        ++cfi_rounds;
    }
}
