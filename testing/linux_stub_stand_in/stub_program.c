/* The program whose image the stub stand-in serves to the script tests: a Linux MIPS program
   linked at the boot page, the memory that a MIPS thread's default map lets a script read. */
volatile int counter = 5;

void __start(void) {
    for (;;) {
        counter++;
    }
}
