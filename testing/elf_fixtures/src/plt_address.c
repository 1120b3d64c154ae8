/* A program of the C library that calls a function it imports and takes its address: without
   PIC the linker gives the import a PLT entry, and the dynamic symbol's value is that entry's
   address, so that the address is the same in every module. */

#include <stdio.h>

int (*volatile print_line)(const char*);

int main(void) {
    print_line = puts;
    puts("direct");
    return print_line("plt") < 0;
}
