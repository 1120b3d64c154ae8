/* The context switch of the FreeRTOS-shaped program (o32), in one of three frame layouts chosen
   by PORT_LAYOUT. The frame lies at the task's pxTopOfStack (offset 0 of its control block).

   PIC32MZ (1) and PIC32MX (2), 32-bit words: 0 the stack pointer, 1 hi, 2 lo, 3 s2, 4 at, 5 to 9
   s3 to s7, 10 k1, 11 gp, 12 t8, 13 to 28 registers 2 to 17, 29 fp, 30 ra; PIC32MZ then 31 to 37
   the DSP state (no DSP here: the marker plus 0x100 plus the word's number), 38 the EPC, 39 the
   status (40 words); PIC32MX 31 the EPC, 32 the status (33 words). t9 and k0 are not kept.
   Generic MIPS (3): a struct gpctx of 35 words, register n (1 to 31) in word n - 1, 31 epc,
   32 hi, 33 lo, 34 status; the stack pointer lies just past it. k0 is not kept (its word is 0).

   vPortYieldMarked(marker, seen) saves its caller's s0 to s7, gp and fp, loads every register
   the frame keeps with the marker plus its number, saves the frame with the EPC at its own
   resume point, makes the next task current and restores it. Resumed, it stores the registers
   it resumed with in seen[] (registers 0 to 31, then hi and lo) and returns to its caller. */
    .set noreorder
    .set noat
    .text

#define PIC32MZ 1
#define PIC32MX 2
#define GPCTX 3

#if PORT_LAYOUT == PIC32MZ
#define FRAME_WORDS 40
#define EPC_WORD 38
#define STATUS_WORD 39
#elif PORT_LAYOUT == PIC32MX
#define FRAME_WORDS 33
#define EPC_WORD 31
#define STATUS_WORD 32
#elif PORT_LAYOUT == GPCTX
#define FRAME_WORDS 35
#define EPC_WORD 31
#define STATUS_WORD 34
#else
#error "PORT_LAYOUT is 1, 2 or 3"
#endif

#if PORT_LAYOUT == GPCTX
    .equ    SLOT_1, 0
    .equ    SLOT_2, 1
    .equ    SLOT_3, 2
    .equ    SLOT_4, 3
    .equ    SLOT_5, 4
    .equ    SLOT_6, 5
    .equ    SLOT_7, 6
    .equ    SLOT_8, 7
    .equ    SLOT_9, 8
    .equ    SLOT_10, 9
    .equ    SLOT_11, 10
    .equ    SLOT_12, 11
    .equ    SLOT_13, 12
    .equ    SLOT_14, 13
    .equ    SLOT_15, 14
    .equ    SLOT_16, 15
    .equ    SLOT_17, 16
    .equ    SLOT_18, 17
    .equ    SLOT_19, 18
    .equ    SLOT_20, 19
    .equ    SLOT_21, 20
    .equ    SLOT_22, 21
    .equ    SLOT_23, 22
    .equ    SLOT_24, 23
    .equ    SLOT_25, 24
    .equ    SLOT_27, 26
    .equ    SLOT_28, 27
    .equ    SLOT_30, 29
    .equ    SLOT_31, 30
    .equ    SLOT_HI, 32
    .equ    SLOT_LO, 33
    .equ    SLOT_SP, 28
#else
    .equ    SLOT_1, 4
    .equ    SLOT_2, 13
    .equ    SLOT_3, 14
    .equ    SLOT_4, 15
    .equ    SLOT_5, 16
    .equ    SLOT_6, 17
    .equ    SLOT_7, 18
    .equ    SLOT_8, 19
    .equ    SLOT_9, 20
    .equ    SLOT_10, 21
    .equ    SLOT_11, 22
    .equ    SLOT_12, 23
    .equ    SLOT_13, 24
    .equ    SLOT_14, 25
    .equ    SLOT_15, 26
    .equ    SLOT_16, 27
    .equ    SLOT_17, 28
    .equ    SLOT_18, 3
    .equ    SLOT_19, 5
    .equ    SLOT_20, 6
    .equ    SLOT_21, 7
    .equ    SLOT_22, 8
    .equ    SLOT_23, 9
    .equ    SLOT_24, 12
    .equ    SLOT_27, 10
    .equ    SLOT_28, 11
    .equ    SLOT_30, 29
    .equ    SLOT_31, 30
    .equ    SLOT_HI, 1
    .equ    SLOT_LO, 2
    .equ    SLOT_SP, 0
#endif

/* The registers the frame keeps besides hi, lo, the stack pointer and k1 (k1 is the scratch
   register of the save and the restore once its own word is done). */
#if PORT_LAYOUT == GPCTX
#define KEPT 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 30, 31
#else
#define KEPT 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 28, 30, 31
#endif

/* The routine's own frame: s0 to s7, gp, the seen pointer, fp, ra. */
#define OWN_BYTES 48

    .globl  vPortYieldMarked
    .ent    vPortYieldMarked
    .type   vPortYieldMarked, @function
vPortYieldMarked:
    addiu   $sp, $sp, -OWN_BYTES
    sw      $31, 44($sp)
    sw      $30, 40($sp)
    sw      $5, 36($sp)
    sw      $28, 32($sp)
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    sw      $\n, (\n - 16) * 4($sp)
    .endr
    move    $26, $4
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28
    addiu   $\n, $26, \n
    .endr
    addiu   $27, $26, 64
    mthi    $27
    addiu   $27, $26, 65
    mtlo    $27
    addiu   $27, $26, 27
    /* ra and fp keep their values: the caller's return and frame. */
    addiu   $26, $sp, -FRAME_WORDS * 4
    sw      $27, SLOT_27 * 4($26)
    .irp    n, KEPT
    sw      $\n, SLOT_\n * 4($26)
    .endr
    mfhi    $27
    sw      $27, SLOT_HI * 4($26)
    mflo    $27
    sw      $27, SLOT_LO * 4($26)
    sw      $sp, SLOT_SP * 4($26)
#if PORT_LAYOUT == GPCTX
    sw      $0, 25 * 4($26)
#endif
#if PORT_LAYOUT == PIC32MZ
    .irp    n, 31, 32, 33, 34, 35, 36, 37
    addiu   $27, $1, 0x100 - 1 + \n
    sw      $27, \n * 4($26)
    .endr
#endif
    la      $27, 1f
    sw      $27, EPC_WORD * 4($26)
    la      $27, ulPortStatusWord
    lw      $27, 0($27)
    sw      $27, STATUS_WORD * 4($26)
    la      $27, pxCurrentTCB
    lw      $27, 0($27)
    sw      $26, 0($27)
    /* The scheduler runs below the frame, with the argument words of its caller. */
    addiu   $sp, $26, -16
    jal     vTaskSwitchContext
    nop
    la      $4, pxCurrentTCB
    j       vPortStartFirstTask
    lw      $4, 0($4)
    /* Resumed: every register as the frame gave it. */
1:  lw      $26, 36($sp)
    .irp    n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31
    sw      $\n, \n * 4($26)
    .endr
    sw      $0, 0($26)
    sw      $26, 26 * 4($26)
    mfhi    $1
    sw      $1, 32 * 4($26)
    mflo    $1
    sw      $1, 33 * 4($26)
    .irp    n, 16, 17, 18, 19, 20, 21, 22, 23
    lw      $\n, (\n - 16) * 4($sp)
    .endr
    lw      $28, 32($sp)
    lw      $30, 40($sp)
    lw      $31, 44($sp)
    jr      $31
    addiu   $sp, $sp, OWN_BYTES
    .end    vPortYieldMarked
    .size   vPortYieldMarked, . - vPortYieldMarked

/* vPortStartFirstTask(task): continues the task from the frame at its pxTopOfStack. */
    .globl  vPortStartFirstTask
    .ent    vPortStartFirstTask
    .type   vPortStartFirstTask, @function
vPortStartFirstTask:
    lw      $26, 0($4)
    lw      $27, SLOT_HI * 4($26)
    mthi    $27
    lw      $27, SLOT_LO * 4($26)
    mtlo    $27
    .irp    n, KEPT
    lw      $\n, SLOT_\n * 4($26)
    .endr
    lw      $27, SLOT_27 * 4($26)
    lw      $29, SLOT_SP * 4($26)
#if PORT_LAYOUT == GPCTX
    addiu   $29, $26, FRAME_WORDS * 4
#endif
    lw      $26, EPC_WORD * 4($26)
    jr      $26
    nop
    .end    vPortStartFirstTask
    .size   vPortStartFirstTask, . - vPortStartFirstTask
