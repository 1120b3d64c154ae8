/* The kernel's context switch of the ThreadX-shaped program, o32 or n64 (on a release 6 core).
   Frames, from the frame's address that the control block keeps after its two first words
   (tx_thread_stack_ptr), in words of the ABI's registers (W bytes):
   solicited (14 words): 0 kind 0, 1 fp, 2..9 s7..s0, 10 hi, 11 lo, 12 return pc, 13 status;
   interrupt (32 words): 0 kind 1, 1 fp, 2..9 s7..s0, 10 hi, 11 lo, 12 t9 (r25), 13 t8 (r24),
   14..28 registers 15 down to 1, 29 ra, 30 status, 31 the interrupted pc.
   A release 6 core has no hi and lo: their words hold the marker values all the same. */
    .set noreorder
    .set noat
    .text

#if _MIPS_SIM == _ABI64
#define W 8
#define STORE sd
#define LOAD ld
#define ADDIU daddiu
#define LA dla
#define HILO 0
#else
#define W 4
#define STORE sw
#define LOAD lw
#define ADDIU addiu
#define LA la
#define HILO 1
#endif
#define STACK_PTR (2 * W)
#define SOLICITED_BYTES (14 * W)
#define INTERRUPT_BYTES (32 * W)

/* Saves the current thread's stack pointer, makes the next thread current and restores it. */
    .macro  switch_away
    LA      $12, _tx_thread_current_ptr
    LOAD    $13, 0($12)
    STORE   $sp, STACK_PTR($13)
    jal     _tx_thread_pick_next
    nop
    j       _tx_thread_restore
    move    $4, $2
    .endm

/* The frame pointer and s7 down to s0, words 1 to 9 of every frame; hi and lo as words 10 and
   11 hold the marker in base plus 64 and 65. */
    .macro  save_common base
    STORE   $30, 1 * W($sp)
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    STORE   $\n, (25 - \n) * W($sp)
    .endr
    ADDIU   $26, \base, 64
    STORE   $26, 10 * W($sp)
    ADDIU   $26, \base, 65
    STORE   $26, 11 * W($sp)
    LA      $26, _tx_thread_status_word
    LOAD    $26, 0($26)
    .endm

    .macro  load_common
    LOAD    $30, 1 * W($sp)
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    LOAD    $\n, (25 - \n) * W($sp)
    .endr
#if HILO
    LOAD    $26, 10 * W($sp)
    mthi    $26
    LOAD    $26, 11 * W($sp)
    mtlo    $26
#endif
    .endm

/* _tx_thread_system_return(marker): the thread gives up the processor. s0..s7 take the marker
   plus their register numbers first. */
    .globl  _tx_thread_system_return
    .ent    _tx_thread_system_return
_tx_thread_system_return:
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    ADDIU   $\n, $4, \n
    .endr
    ADDIU   $sp, $sp, -SOLICITED_BYTES
    STORE   $0, 0($sp)
    save_common $4
    STORE   $26, 13 * W($sp)
    STORE   $31, 12 * W($sp)
    switch_away
    .end    _tx_thread_system_return

/* _tx_thread_interrupt_point(marker): the thread is taken by an interrupt where it calls this,
   with every register the interrupt frame keeps holding the marker plus its number. */
    .globl  _tx_thread_interrupt_point
    .ent    _tx_thread_interrupt_point
_tx_thread_interrupt_point:
    move    $27, $4
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25
    ADDIU   $\n, $27, \n
    .endr
    ADDIU   $sp, $sp, -INTERRUPT_BYTES
    ADDIU   $26, $0, 1
    STORE   $26, 0($sp)
    save_common $27
    STORE   $26, 30 * W($sp)
    STORE   $25, 12 * W($sp)
    STORE   $24, 13 * W($sp)
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    STORE   $\n, (29 - \n) * W($sp)
    .endr
    STORE   $31, 29 * W($sp)
    STORE   $31, 31 * W($sp)
    switch_away
    .end    _tx_thread_interrupt_point

/* _tx_thread_restore(thread): continues the thread from the frame it saved. */
    .globl  _tx_thread_restore
    .ent    _tx_thread_restore
_tx_thread_restore:
    LOAD    $sp, STACK_PTR($4)
    LOAD    $12, 0($sp)
    bnez    $12, 1f
    nop
    load_common
    LOAD    $31, 12 * W($sp)
    jr      $31
    ADDIU   $sp, $sp, SOLICITED_BYTES
1:  load_common
    LOAD    $25, 12 * W($sp)
    LOAD    $24, 13 * W($sp)
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    LOAD    $\n, (29 - \n) * W($sp)
    .endr
    LOAD    $31, 29 * W($sp)
    LOAD    $26, 31 * W($sp)
    jr      $26
    ADDIU   $sp, $sp, INTERRUPT_BYTES
    .end    _tx_thread_restore
