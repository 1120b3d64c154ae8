/* ERET out of the reset's error level, and exceptions through the bootstrap vector
   (0xFFFFFFFFBFC00380): address errors on loads, stores and fetches, SYSCALL and BREAK (one in a
   branch delay slot), integer overflow, Reserved Instruction, and from user mode Coprocessor
   Unusable, an address error and SYSCALL; last the timer interrupt (Count meeting Compare). The
   handler records each exception, rewrites Compare (which clears the timer interrupt) and goes
   on at $s7 in kernel mode.
   Results as privileged.h describes; the values the program stores:
     [8]  Status at reset, [9] Status after the ERET
     [20..26] the addresses of the faulting instructions e1..e7
     [27] the address e8 jumps to
     [28] the loop the timer interrupts, [29] Count after it */
#include "privileged.h"

#define USER_VA 0x10000000

    .set    noreorder
    .set    noat
    .text
    .globl  _start
_start:
    b       main
    nop

    .org    0x200                   /* bootstrap refill: not expected */
    UNEXPECTED(1)

    .org    0x380                   /* bootstrap general */
general:
    RECORD_EXCEPTION(2)
    mfc0    $k0, $11
    mtc0    $k0, $11
    dmtc0   $s7, $14
    mfc0    $k0, $12
    ori     $k0, $k0, 0x18
    xori    $k0, $k0, 0x18          /* back to kernel mode */
    mtc0    $k0, $12
    ehb
    eret

    .org    0x600
main:
    INIT_RESULTS
    mfc0    $t0, $12
    sd      $t0, 8*8($s0)
    dla     $t0, after_erl
    dmtc0   $t0, $30                /* ErrorEPC */
    ehb
    eret
    UNEXPECTED(4)                   /* ERET has no delay slot */
after_erl:
    mfc0    $t0, $12
    sd      $t0, 9*8($s0)

    /* e1: a load from xkphys with Status.KX clear. */
    dli     $t1, 0x9800000000100000
    dla     $s7, c1
    dla     $t0, e1
    sd      $t0, 20*8($s0)
e1: ld      $t3, 0($t1)
    UNEXPECTED(5)
c1:
    /* e2: a store past the end of xkseg with KX set. */
    li      $t0, 0x00400080
    mtc0    $t0, $12
    ehb
    dli     $t1, 0xC000FFFF80000000
    dla     $s7, c2
    dla     $t0, e2
    sd      $t0, 21*8($s0)
e2: sd      $t3, 0($t1)
    UNEXPECTED(6)
c2:
    /* e3, e4: SYSCALL and BREAK. */
    dla     $s7, c3
    dla     $t0, e3
    sd      $t0, 22*8($s0)
e3: syscall
    UNEXPECTED(7)
c3:
    dla     $s7, c4
    dla     $t0, e4
    sd      $t0, 23*8($s0)
e4: break
    UNEXPECTED(8)
c4:
    /* e5: SYSCALL in a branch delay slot: EPC names the branch. */
    dla     $s7, c5
    dla     $t0, e5
    sd      $t0, 24*8($s0)
e5: beq     $zero, $zero, 1f
    syscall
1:  UNEXPECTED(9)
c5:
    /* e6: a signed 32-bit add that overflows. */
    li      $t1, 0x7FFFFFFF
    li      $t2, 1
    dla     $s7, c6
    dla     $t0, e6
    sd      $t0, 25*8($s0)
e6: add     $t3, $t1, $t2
    UNEXPECTED(10)
c6:
    /* e7: an encoding release 6 removed (the old SPECIAL2 MUL). */
    dla     $s7, c7
    dla     $t0, e7
    sd      $t0, 26*8($s0)
e7: .word   0x70000002
    UNEXPECTED(11)
c7:
    /* e8: a jump into xksseg with Status.SX clear: the fetch faults at the target. */
    dli     $t1, 0x4000000000000000
    sd      $t1, 27*8($s0)
    dla     $s7, c8
    jr      $t1
    nop
    UNEXPECTED(12)
c8:
    /* User mode: map USER_VA (global, uncached) to the user code at physical 0x1FC02000. */
    mtc0    $zero, $0
    dli     $t0, USER_VA
    dmtc0   $t0, $10
    li      $t0, (0x1FC02000 >> 6) | 0x13 /* C=2, V, G */
    dmtc0   $t0, $2
    li      $t0, (0x1FC03000 >> 6) | 0x13
    dmtc0   $t0, $3
    mtc0    $zero, $5
    ehb
    tlbwi
    /* u1: MFC0 in user mode. */
    dla     $s7, c9
    dli     $t0, USER_VA
    b       to_user
    nop
c9: /* u2: a user load from kseg0. */
    dli     $t1, 0xFFFFFFFF80000000
    dla     $s7, c10
    dli     $t0, USER_VA + 8
    b       to_user
    nop
c10: /* u3: SYSCALL from user mode. */
    dla     $s7, c11
    dli     $t0, USER_VA + 16
    b       to_user
    nop
c11:
    /* The timer: Count meets Compare with Status.IE and IM7 set. */
    dla     $s7, c12
    mtc0    $zero, $9
    li      $t0, 40
    mtc0    $t0, $11
    dla     $t0, spin
    sd      $t0, 28*8($s0)
    li      $t0, 0x00408001         /* BEV, IM7, IE */
    mtc0    $t0, $12
    ehb
spin:
    b       spin
    nop
c12:
    mtc0    $zero, $12
    ehb
    mfc0    $t0, $9
    sd      $t0, 29*8($s0)
    FINISH

/* Enters user mode at $t0 (Status: BEV, EXL, KSU user). */
to_user:
    dmtc0   $t0, $14
    li      $t0, 0x00400012
    mtc0    $t0, $12
    ehb
    eret

    .org    0x2000                  /* user code, seen at USER_VA */
user:
    mfc0    $t0, $12                /* USER_VA + 0 */
    nop
    lw      $t0, 0($t1)             /* USER_VA + 8 */
    nop
    syscall                         /* USER_VA + 16 */
    nop
    .org    0x2100
