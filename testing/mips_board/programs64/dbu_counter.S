// A 64-bit program for the VPs of the DBU cluster: 64-bit values in $2 and $3 and the counter's
// address in $5, then a loop that counts in $4 and stores each count at 0xFFFFFFFF80008000
// (physical 0x8000) from the delay slot of its branch.
    .set noreorder
    .text
    .globl __start
__start:
    lui $5, 0x8000
    ori $5, $5, 0x8000
    daddiu $2, $0, 5
    dsll32 $2, $2, 0
    daddiu $3, $2, 7
    move $4, $0
    .globl count_loop
count_loop:
    daddiu $4, $4, 1
    b count_loop
    sd $4, 0($5)
