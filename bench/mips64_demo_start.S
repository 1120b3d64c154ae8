// Entry of the demo loop on the board's 64-bit cores: a stack below the top of the smallest RAM
// they have (a DBU cluster's 1 MiB; LUI sign-extends to ckseg0), then main, which never returns.
    .set noreorder
    .text
    .globl __start
__start:
    lui   $sp, 0x800F
    jal   main
    nop
1:  b     1b
    nop
