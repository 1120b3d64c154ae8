/* Entry of the board's bare-metal programs: sets up the stack, clears .bss, calls main and then
   keeps looping at _done, with main's result in program_result. */
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .ent _start
_start:
    la      $sp, _stack_top
    addiu   $sp, $sp, -16
    la      $t0, _bss_start
    la      $t1, _bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     main
    nop
    la      $t0, program_result
    sw      $v0, 0($t0)
    .globl _done
_done:
    b       _done
    nop
    .end _start

    .data
    .globl program_result
    .align 2
program_result:
    .word 0xFFFFFFFF
