/* The context switch of the RIOT-shaped program (o32). A thread's struct gpctx lies 16 bytes
   above the stack pointer its thread keeps (offset 0 of the thread): register n (1 to 31) in
   word n - 1, 31 lo, 32 hi, 33 epc, 34 status (the kernels' struct gpctx); the word of sp holds the stack pointer the thread
   resumes with. k0 is not kept (its word is 0).

   riot_yield(marker, seen) saves its caller's s0 to s7, gp and fp, loads every register the
   context keeps with the marker plus its number, saves the context with the epc at its own
   resume point, lets sched_run choose the next thread and restores that one. Resumed, it stores
   the registers it resumed with in seen[] (registers 0 to 31, then hi and lo) and returns to
   its caller.

   riot_restore(thread) loads the thread's context and jumps to its epc (through k0); k1 is the
   context's base until its own word is loaded last. */
    .set noreorder
    .set noat
    .text

#define CONTEXT_WORDS 35
#define LO_WORD 31
#define HI_WORD 32
#define EPC_WORD 33
#define STATUS_WORD 34
#define SP_WORD 28
/* The context and the 16 argument bytes below it, 8-byte aligned. */
#define SWITCH_BYTES 160
/* The routine's own frame: s0 to s7, gp, the seen pointer, fp, ra. */
#define OWN_BYTES 48

    .globl  riot_yield
    .ent    riot_yield
    .type   riot_yield, @function
riot_yield:
    addiu   $sp, $sp, -OWN_BYTES
    sw      $31, 44($sp)
    sw      $30, 40($sp)
    sw      $5, 36($sp)
    sw      $28, 32($sp)
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    sw      $\n, (\n - 16) * 4($sp)
    .endr
    move    $26, $4
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28
    addiu   $\n, $26, \n
    .endr
    addiu   $27, $26, 64
    mthi    $27
    addiu   $27, $26, 65
    mtlo    $27
    addiu   $27, $26, 27
    /* ra and fp keep their values: the caller's return and frame. */
    addiu   $26, $sp, 16 - SWITCH_BYTES
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 30, 31
    sw      $\n, (\n - 1) * 4($26)
    .endr
    sw      $0, 25 * 4($26)
    sw      $sp, SP_WORD * 4($26)
    mfhi    $27
    sw      $27, HI_WORD * 4($26)
    mflo    $27
    sw      $27, LO_WORD * 4($26)
    la      $27, riot_status_word
    lw      $27, 0($27)
    sw      $27, STATUS_WORD * 4($26)
    la      $27, riot_yield_resume
    sw      $27, EPC_WORD * 4($26)
    /* The thread keeps the stack pointer below its context, which becomes the stack pointer of
       the scheduler's call: its argument words lie between. */
    addiu   $26, $26, -16
    la      $27, sched_active_thread
    lw      $27, 0($27)
    sw      $26, 0($27)
    move    $sp, $26
    jal     sched_run
    nop
    j       riot_restore
    move    $4, $2

    .globl  riot_yield_resume
riot_yield_resume:
    /* k0 brought the jump here: it becomes the seen pointer, and its own word stays 0. */
    lw      $26, 36($sp)
    .irp    n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31
    sw      $\n, \n * 4($26)
    .endr
    mfhi    $27
    sw      $27, 32 * 4($26)
    mflo    $27
    sw      $27, 33 * 4($26)
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    lw      $\n, (\n - 16) * 4($sp)
    .endr
    lw      $28, 32($sp)
    lw      $30, 40($sp)
    lw      $31, 44($sp)
    jr      $31
    addiu   $sp, $sp, OWN_BYTES
    .end    riot_yield

    .globl  riot_restore
    .ent    riot_restore
    .type   riot_restore, @function
riot_restore:
    lw      $27, 0($4)
    addiu   $27, $27, 16
    lw      $26, HI_WORD * 4($27)
    mthi    $26
    lw      $26, LO_WORD * 4($27)
    mtlo    $26
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 30, 31
    lw      $\n, (\n - 1) * 4($27)
    .endr
    lw      $sp, SP_WORD * 4($27)
    lw      $26, EPC_WORD * 4($27)
    jr      $26
    lw      $27, 26 * 4($27)
    .end    riot_restore
