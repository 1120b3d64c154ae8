/* A function whose return address only its call-frame information places: the frame is made
   with an ordinary stack adjustment, but the return address is stored through $t0 (a copy of
   the stack pointer), which no prologue reading follows. */
    .cfi_sections .debug_frame
    .set noreorder
    .text
    .globl cfi_saved_ra
    .ent cfi_saved_ra
    .type cfi_saved_ra, @function
cfi_saved_ra:
    .cfi_startproc
    addiu   $sp, $sp, -32
    .cfi_def_cfa_offset 32
    move    $t0, $sp
    sw      $ra, 28($t0)
    .cfi_offset 31, -4
    jal     cfi_stop
    addiu   $a0, $a0, 2
    move    $t0, $sp
    lw      $ra, 28($t0)
    .cfi_restore 31
    jr      $ra
    addiu   $sp, $sp, 32
    .cfi_def_cfa_offset 0
    .cfi_endproc
    .end cfi_saved_ra
    .size cfi_saved_ra, .-cfi_saved_ra
