// A 64-bit program for the board's MIPS64 core: 64-bit values in $2 and $3, then a loop
// counting in $4.
    .set noreorder
    .text
    .globl __start
__start:
    daddiu $2, $0, 5
    dsll32 $2, $2, 0
    daddiu $3, $2, 7
1:  daddiu $4, $4, 1
    b 1b
    nop
