/* The program the ABI tests load on every core that can run it, built once per ABI: a counter in
   memory and a loop, no calls and no stack, so that the one source suits o32, n32 and n64 alike,
   bare-metal on the board and as a static Linux program that qemu-user stops at its entry. */
volatile long abi_counter;

void __start(void) __attribute__((noreturn, section(".text.start")));

void __start(void) {
    for (;;)
        abi_counter++;
}
