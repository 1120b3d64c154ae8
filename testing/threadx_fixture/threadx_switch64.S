/* The kernel's context switch of the ThreadX-shaped program, n64 on a release 6 core: the
   frames of threadx_switch.S with doubleword slots (every offset doubled). Release 6 has no hi
   and lo: their slots hold the marker values a frame of an older core would. */
    .set noreorder
    .set noat
    .text

#define STACK_PTR 16

#define SWITCH_AWAY                         \
    dla     $12, _tx_thread_current_ptr;    \
    ld      $13, 0($12);                    \
    sd      $sp, STACK_PTR($13);            \
    jal     _tx_thread_pick_next;           \
    nop;                                    \
    j       _tx_thread_restore;             \
    move    $4, $2

/* _tx_thread_system_return(marker): s0..s7 (and the hi and lo slots) take the marker plus their
   register numbers (hi 64, lo 65) first. */
    .globl  _tx_thread_system_return
    .ent    _tx_thread_system_return
_tx_thread_system_return:
    daddiu  $16, $4, 16
    daddiu  $17, $4, 17
    daddiu  $18, $4, 18
    daddiu  $19, $4, 19
    daddiu  $20, $4, 20
    daddiu  $21, $4, 21
    daddiu  $22, $4, 22
    daddiu  $23, $4, 23
    daddiu  $sp, $sp, -112
    sd      $0, 0($sp)
    sd      $30, 8($sp)
    sd      $23, 16($sp)
    sd      $22, 24($sp)
    sd      $21, 32($sp)
    sd      $20, 40($sp)
    sd      $19, 48($sp)
    sd      $18, 56($sp)
    sd      $17, 64($sp)
    sd      $16, 72($sp)
    daddiu  $12, $4, 64
    sd      $12, 80($sp)
    daddiu  $12, $4, 65
    sd      $12, 88($sp)
    sd      $31, 96($sp)
    dla     $12, _tx_thread_status_word
    ld      $12, 0($12)
    sd      $12, 104($sp)
    SWITCH_AWAY
    .end    _tx_thread_system_return

/* _tx_thread_interrupt_point(marker): the thread is taken by an interrupt where it calls this,
   with every register the interrupt frame keeps holding the marker plus its number. */
    .globl  _tx_thread_interrupt_point
    .ent    _tx_thread_interrupt_point
_tx_thread_interrupt_point:
    move    $27, $4
    daddiu  $1, $27, 1
    daddiu  $2, $27, 2
    daddiu  $3, $27, 3
    daddiu  $4, $27, 4
    daddiu  $5, $27, 5
    daddiu  $6, $27, 6
    daddiu  $7, $27, 7
    daddiu  $8, $27, 8
    daddiu  $9, $27, 9
    daddiu  $10, $27, 10
    daddiu  $11, $27, 11
    daddiu  $12, $27, 12
    daddiu  $13, $27, 13
    daddiu  $14, $27, 14
    daddiu  $15, $27, 15
    daddiu  $16, $27, 16
    daddiu  $17, $27, 17
    daddiu  $18, $27, 18
    daddiu  $19, $27, 19
    daddiu  $20, $27, 20
    daddiu  $21, $27, 21
    daddiu  $22, $27, 22
    daddiu  $23, $27, 23
    daddiu  $24, $27, 24
    daddiu  $25, $27, 25
    daddiu  $sp, $sp, -256
    daddiu  $26, $0, 1
    sd      $26, 0($sp)
    sd      $30, 8($sp)
    sd      $23, 16($sp)
    sd      $22, 24($sp)
    sd      $21, 32($sp)
    sd      $20, 40($sp)
    sd      $19, 48($sp)
    sd      $18, 56($sp)
    sd      $17, 64($sp)
    sd      $16, 72($sp)
    daddiu  $26, $27, 64
    sd      $26, 80($sp)
    daddiu  $26, $27, 65
    sd      $26, 88($sp)
    sd      $25, 96($sp)
    sd      $24, 104($sp)
    sd      $15, 112($sp)
    sd      $14, 120($sp)
    sd      $13, 128($sp)
    sd      $12, 136($sp)
    sd      $11, 144($sp)
    sd      $10, 152($sp)
    sd      $9, 160($sp)
    sd      $8, 168($sp)
    sd      $7, 176($sp)
    sd      $6, 184($sp)
    sd      $5, 192($sp)
    sd      $4, 200($sp)
    sd      $3, 208($sp)
    sd      $2, 216($sp)
    sd      $1, 224($sp)
    sd      $31, 232($sp)
    dla     $26, _tx_thread_status_word
    ld      $26, 0($26)
    sd      $26, 240($sp)
    sd      $31, 248($sp)
    SWITCH_AWAY
    .end    _tx_thread_interrupt_point

/* _tx_thread_restore(thread): continues the thread from the frame it saved. */
    .globl  _tx_thread_restore
    .ent    _tx_thread_restore
_tx_thread_restore:
    ld      $sp, STACK_PTR($4)
    ld      $12, 0($sp)
    bnez    $12, 1f
    nop
    ld      $30, 8($sp)
    ld      $23, 16($sp)
    ld      $22, 24($sp)
    ld      $21, 32($sp)
    ld      $20, 40($sp)
    ld      $19, 48($sp)
    ld      $18, 56($sp)
    ld      $17, 64($sp)
    ld      $16, 72($sp)
    ld      $31, 96($sp)
    jr      $31
    daddiu  $sp, $sp, 112
1:  ld      $30, 8($sp)
    ld      $23, 16($sp)
    ld      $22, 24($sp)
    ld      $21, 32($sp)
    ld      $20, 40($sp)
    ld      $19, 48($sp)
    ld      $18, 56($sp)
    ld      $17, 64($sp)
    ld      $16, 72($sp)
    ld      $25, 96($sp)
    ld      $24, 104($sp)
    ld      $15, 112($sp)
    ld      $14, 120($sp)
    ld      $13, 128($sp)
    ld      $12, 136($sp)
    ld      $11, 144($sp)
    ld      $10, 152($sp)
    ld      $9, 160($sp)
    ld      $8, 168($sp)
    ld      $7, 176($sp)
    ld      $6, 184($sp)
    ld      $5, 192($sp)
    ld      $4, 200($sp)
    ld      $3, 208($sp)
    ld      $2, 216($sp)
    ld      $1, 224($sp)
    ld      $31, 232($sp)
    ld      $26, 248($sp)
    jr      $26
    daddiu  $sp, $sp, 256
    .end    _tx_thread_restore
