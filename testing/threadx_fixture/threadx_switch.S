/* The kernel's context switch of the ThreadX-shaped program (o32). Frames, from the frame's
   address that the control block keeps at offset 8 (tx_thread_stack_ptr):
   solicited (56 bytes): 0 kind 0, 4 fp, 8..36 s7..s0, 40 hi, 44 lo, 48 return pc, 52 status;
   interrupt (128 bytes): 0 kind 1, 4 fp, 8..36 s7..s0, 40 hi, 44 lo, 48 t9, 52 t8,
   56..112 registers 15 down to 1, 116 ra, 120 status, 124 the interrupted pc. */
    .set noreorder
    .set noat
    .text

#define STACK_PTR 8

/* Saves the current thread's stack pointer, makes the next thread current and restores it. */
#define SWITCH_AWAY                         \
    la      $t0, _tx_thread_current_ptr;    \
    lw      $t1, 0($t0);                    \
    sw      $sp, STACK_PTR($t1);            \
    jal     _tx_thread_pick_next;           \
    nop;                                    \
    j       _tx_thread_restore;             \
    move    $a0, $v0

/* _tx_thread_system_return(marker): the thread gives up the processor. s0..s7, hi and lo take
   the marker plus their register numbers (hi 64, lo 65) first. */
    .globl  _tx_thread_system_return
    .ent    _tx_thread_system_return
_tx_thread_system_return:
    addiu   $16, $a0, 16
    addiu   $17, $a0, 17
    addiu   $18, $a0, 18
    addiu   $19, $a0, 19
    addiu   $20, $a0, 20
    addiu   $21, $a0, 21
    addiu   $22, $a0, 22
    addiu   $23, $a0, 23
    addiu   $t0, $a0, 64
    mthi    $t0
    addiu   $t0, $a0, 65
    mtlo    $t0
    addiu   $sp, $sp, -56
    sw      $zero, 0($sp)
    sw      $fp, 4($sp)
    sw      $23, 8($sp)
    sw      $22, 12($sp)
    sw      $21, 16($sp)
    sw      $20, 20($sp)
    sw      $19, 24($sp)
    sw      $18, 28($sp)
    sw      $17, 32($sp)
    sw      $16, 36($sp)
    mfhi    $t0
    sw      $t0, 40($sp)
    mflo    $t0
    sw      $t0, 44($sp)
    sw      $ra, 48($sp)
    la      $t0, _tx_thread_status_word
    lw      $t0, 0($t0)
    sw      $t0, 52($sp)
    SWITCH_AWAY
    .end    _tx_thread_system_return

/* _tx_thread_interrupt_point(marker): the thread is taken by an interrupt where it calls this,
   with every register the interrupt frame keeps holding the marker plus its number. */
    .globl  _tx_thread_interrupt_point
    .ent    _tx_thread_interrupt_point
_tx_thread_interrupt_point:
    move    $k1, $a0
    addiu   $1, $k1, 1
    addiu   $2, $k1, 2
    addiu   $3, $k1, 3
    addiu   $4, $k1, 4
    addiu   $5, $k1, 5
    addiu   $6, $k1, 6
    addiu   $7, $k1, 7
    addiu   $8, $k1, 8
    addiu   $9, $k1, 9
    addiu   $10, $k1, 10
    addiu   $11, $k1, 11
    addiu   $12, $k1, 12
    addiu   $13, $k1, 13
    addiu   $14, $k1, 14
    addiu   $15, $k1, 15
    addiu   $16, $k1, 16
    addiu   $17, $k1, 17
    addiu   $18, $k1, 18
    addiu   $19, $k1, 19
    addiu   $20, $k1, 20
    addiu   $21, $k1, 21
    addiu   $22, $k1, 22
    addiu   $23, $k1, 23
    addiu   $24, $k1, 24
    addiu   $25, $k1, 25
    addiu   $k0, $k1, 64
    mthi    $k0
    addiu   $k0, $k1, 65
    mtlo    $k0
    addiu   $sp, $sp, -128
    addiu   $k0, $zero, 1
    sw      $k0, 0($sp)
    sw      $fp, 4($sp)
    sw      $23, 8($sp)
    sw      $22, 12($sp)
    sw      $21, 16($sp)
    sw      $20, 20($sp)
    sw      $19, 24($sp)
    sw      $18, 28($sp)
    sw      $17, 32($sp)
    sw      $16, 36($sp)
    mfhi    $k0
    sw      $k0, 40($sp)
    mflo    $k0
    sw      $k0, 44($sp)
    sw      $25, 48($sp)
    sw      $24, 52($sp)
    sw      $15, 56($sp)
    sw      $14, 60($sp)
    sw      $13, 64($sp)
    sw      $12, 68($sp)
    sw      $11, 72($sp)
    sw      $10, 76($sp)
    sw      $9, 80($sp)
    sw      $8, 84($sp)
    sw      $7, 88($sp)
    sw      $6, 92($sp)
    sw      $5, 96($sp)
    sw      $4, 100($sp)
    sw      $3, 104($sp)
    sw      $2, 108($sp)
    sw      $1, 112($sp)
    sw      $ra, 116($sp)
    la      $k0, _tx_thread_status_word
    lw      $k0, 0($k0)
    sw      $k0, 120($sp)
    sw      $ra, 124($sp)
    SWITCH_AWAY
    .end    _tx_thread_interrupt_point

/* _tx_thread_restore(thread): continues the thread from the frame it saved. */
    .globl  _tx_thread_restore
    .ent    _tx_thread_restore
_tx_thread_restore:
    lw      $sp, STACK_PTR($a0)
    lw      $t0, 0($sp)
    bnez    $t0, 1f
    nop
    lw      $fp, 4($sp)
    lw      $23, 8($sp)
    lw      $22, 12($sp)
    lw      $21, 16($sp)
    lw      $20, 20($sp)
    lw      $19, 24($sp)
    lw      $18, 28($sp)
    lw      $17, 32($sp)
    lw      $16, 36($sp)
    lw      $t0, 40($sp)
    mthi    $t0
    lw      $t0, 44($sp)
    mtlo    $t0
    lw      $ra, 48($sp)
    jr      $ra
    addiu   $sp, $sp, 56
1:  lw      $fp, 4($sp)
    lw      $23, 8($sp)
    lw      $22, 12($sp)
    lw      $21, 16($sp)
    lw      $20, 20($sp)
    lw      $19, 24($sp)
    lw      $18, 28($sp)
    lw      $17, 32($sp)
    lw      $16, 36($sp)
    lw      $k0, 40($sp)
    mthi    $k0
    lw      $k0, 44($sp)
    mtlo    $k0
    lw      $25, 48($sp)
    lw      $24, 52($sp)
    lw      $15, 56($sp)
    lw      $14, 60($sp)
    lw      $13, 64($sp)
    lw      $12, 68($sp)
    lw      $11, 72($sp)
    lw      $10, 76($sp)
    lw      $9, 80($sp)
    lw      $8, 84($sp)
    lw      $7, 88($sp)
    lw      $6, 92($sp)
    lw      $5, 96($sp)
    lw      $4, 100($sp)
    lw      $3, 104($sp)
    lw      $2, 108($sp)
    lw      $1, 112($sp)
    lw      $ra, 116($sp)
    lw      $k0, 124($sp)
    jr      $k0
    addiu   $sp, $sp, 128
    .end    _tx_thread_restore
