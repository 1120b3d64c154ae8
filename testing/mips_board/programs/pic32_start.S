/* Reset entry of the PIC32 flash program, at the reset vector in boot flash: sets up the stack in
   RAM, clears .bss and jumps to main in program flash. */
    .set noreorder
    .section .boot, "ax"
    .globl _reset
    .ent _reset
_reset:
    la      $sp, _stack_top
    la      $t0, _bss_start
    la      $t1, _bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  la      $t9, main
    jr      $t9
    nop
    .end _reset
