// Entry of the 64-bit programs written in C: a stack of their own in .bss, .bss cleared (the
// linker script's bounds), then main; main's return ends in a loop at c_done.
    .set noreorder
    .text
    .globl __start
__start:
    dla $sp, c_stack_top
    dla $8, __bss_start
    dla $9, __bss_end
1:  beq $8, $9, 2f
    nop
    sd $0, 0($8)
    b 1b
    daddiu $8, $8, 8
2:  jal main
    nop
    .globl c_done
c_done:
    b c_done
    nop

    .bss
    .balign 16
c_stack:
    .space 0x4000
c_stack_top:
