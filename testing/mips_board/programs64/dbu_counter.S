// A 64-bit program for the VPs of the DBU cluster: 64-bit values in $2 and $3, three constants
// that fill all 64 bits in $6, $7 and $16 (every byte distinct, the top bit set in two of them,
// so that a value that loses, swaps or sign-extends a half or a byte shows), the counter's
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
    dli $6, 0x0123456789ABCDEF
    dli $7, 0xFEDCBA9876543210
    dli $16, 0x8000A5A55A5A0001
    move $4, $0
    .globl count_loop
count_loop:
    daddiu $4, $4, 1
    b count_loop
    sd $4, 0($5)
