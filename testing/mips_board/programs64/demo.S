// The 64-bit board's demonstration program, in release-6 code: each round of the loop calls
// demo_tick with the round in $4 through a compact call, and demo_tick fills a ring buffer and
// counts. Compact branches (balc, bc, beqzc) sit beside branches with delay slots (bnez, jr).
    .set noreorder
    .text
    .globl __start
__start:
    move $16, $0
    .globl demo_loop
demo_loop:
    move $4, $16
    balc demo_tick
    daddiu $16, $16, 1
    bc demo_loop

    .globl demo_tick
demo_tick:
    andi $8, $4, 63
    dsll $8, $8, 3
    dla $9, demo_buffer
    daddu $8, $8, $9
    dsll $10, $4, 1
    daddu $10, $10, $4
    daddiu $10, $10, 1
    sd $10, 0($8)
    dla $9, demo_counter
    beqzc $4, demo_first
    ld $11, 0($9)
    daddiu $11, $11, 1
    bnez $11, demo_store
    sd $11, 0($9)
demo_first:
    sd $0, 0($9)
demo_store:
    jr $31
    nop

    .data
    .align 3
    .globl demo_counter
demo_counter:
    .dword 0
    .globl demo_buffer
demo_buffer:
    .space 64 * 8
