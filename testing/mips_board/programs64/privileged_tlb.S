/* TLB refill, modified and invalid exceptions handled by kernel code that maps pages and returns,
   TLBP hits and misses, TLBINV, and ASIDs, with the vectors at EBase (0xFFFFFFFFBFC01000).
   Results as privileged.h describes; the values the program stores:
     [8]  the doubleword stored through a page the refill handler mapped, loaded back
     [9]  the same doubleword read through kseg1 at the physical address the handler chose
     [10] Index after TLBP of that page (P clear)
     [11] a doubleword read through xkseg after its refill
     [12] the word stored to a clean page, read through kseg1 (after the modified handler)
     [13] the word loaded from an invalid page (after the invalid handler)
     [14] Index after TLBP of an unmapped page (P set)
     [15] the doubleword loaded after TLBINV and a new refill (a fresh page: 0)
     [16] the doubleword read back under ASID 5, [17] under ASID 6
     [20..26] the addresses of the faulting instructions f1..f7 */
#include "privileged.h"

    .set    noreorder
    .set    noat
    .text
    .globl  _start
_start:
    b       main
    nop

    .org    0x200                   /* bootstrap refill: not expected */
    UNEXPECTED(1)
    .org    0x380                   /* bootstrap general: not expected */
    UNEXPECTED(2)

    .org    0x400
main:
    INIT_RESULTS
    dli     $t0, 0xFFFFFFFFBFC01000
    dmtc0   $t0, $15, 1             /* EBase */
    li      $t0, 0xA0               /* kernel, KX, UX; BEV, ERL, EXL clear */
    mtc0    $t0, $12
    li      $t0, 1
    mtc0    $t0, $6                 /* Wired: entry 0 is ours */
    li      $t0, 5
    dmtc0   $t0, $10                /* ASID 5 */
    ehb

    /* f1: a store to an unmapped user page: refill, then the store again. */
    dli     $t1, 0x00400008
    dli     $t2, 0x1122334455667788
    dla     $t0, f1
    sd      $t0, 20*8($s0)
f1: sd      $t2, 0($t1)
    ld      $t3, 0($t1)
    sd      $t3, 8*8($s0)
    dli     $t9, 0xFFFFFFFFA0180008
    ld      $t3, 0($t9)
    sd      $t3, 9*8($s0)
    dli     $t0, 0x00400005
    dmtc0   $t0, $10
    ehb
    tlbp
    ehb
    mfc0    $t0, $0
    sd      $t0, 10*8($s0)

    /* f2: a load through xkseg. */
    dli     $t9, 0xFFFFFFFFA0182010
    li      $t0, 0xCAFE
    sd      $t0, 0($t9)
    dli     $t1, 0xC000000000400010
    dla     $t0, f2
    sd      $t0, 21*8($s0)
f2: ld      $t3, 0($t1)
    sd      $t3, 11*8($s0)

    /* f3: a store to a clean page (entry 0, global, D clear). */
    mtc0    $zero, $0
    dli     $t0, 0x00800000
    dmtc0   $t0, $10
    li      $t0, (0x190000 >> 6) | 0x1B /* C=3, V, G */
    dmtc0   $t0, $2
    li      $t0, (0x191000 >> 6) | 0x1B
    dmtc0   $t0, $3
    mtc0    $zero, $5
    ehb
    tlbwi
    li      $t0, 5
    dmtc0   $t0, $10
    ehb
    dli     $t1, 0x00800004
    li      $t2, 0x5A5A
    dla     $t0, f3
    sd      $t0, 22*8($s0)
f3: sw      $t2, 0($t1)
    dli     $t9, 0xFFFFFFFFA0190004
    lw      $t3, 0($t9)
    sd      $t3, 12*8($s0)

    /* f4: a load from an invalid page (entry 0 again, V clear, global). */
    mtc0    $zero, $0
    dli     $t0, 0x00A00000
    dmtc0   $t0, $10
    li      $t0, (0x1A0000 >> 6) | 0x1D /* C=3, D, G */
    dmtc0   $t0, $2
    li      $t0, (0x1A1000 >> 6) | 0x1D
    dmtc0   $t0, $3
    ehb
    tlbwi
    li      $t0, 5
    dmtc0   $t0, $10
    ehb
    dli     $t9, 0xFFFFFFFFA01A1000
    li      $t0, 0xBEEF
    sw      $t0, 0($t9)
    dli     $t1, 0x00A01000
    dla     $t0, f4
    sd      $t0, 23*8($s0)
f4: lw      $t3, 0($t1)
    sd      $t3, 13*8($s0)

    /* A probe that misses. */
    dli     $t0, 0x00E00005
    dmtc0   $t0, $10
    ehb
    tlbp
    ehb
    mfc0    $t0, $0
    sd      $t0, 14*8($s0)

    /* f5 (no fault): TLBINV drops ASID 5's entries; f6: the next access refills again. */
    li      $t0, 5
    dmtc0   $t0, $10
    ehb
    tlbinv
    ehb
    dli     $t1, 0x00400008
    dla     $t0, f5
    sd      $t0, 24*8($s0)
f5: nop
    dla     $t0, f6
    sd      $t0, 25*8($s0)
f6: ld      $t3, 0($t1)
    sd      $t3, 15*8($s0)
    li      $t0, 0x55
    sd      $t0, 0($t1)

    /* f7: ASID 6 sees its own page for the same address. */
    li      $t0, 6
    dmtc0   $t0, $10
    ehb
    li      $t2, 0x66
    dla     $t0, f7
    sd      $t0, 26*8($s0)
f7: sd      $t2, 0($t1)
    li      $t0, 5
    dmtc0   $t0, $10
    ehb
    ld      $t3, 0($t1)
    sd      $t3, 16*8($s0)
    li      $t0, 6
    dmtc0   $t0, $10
    ehb
    ld      $t3, 0($t1)
    sd      $t3, 17*8($s0)

    FINISH

    /* The vectors at EBase. */
    .org    0x1000                  /* TLB refill of the 32-bit segments: not expected (UX, KX set) */
    UNEXPECTED(4)
    .org    0x1080                  /* XTLB refill: map the pair at the next free physical pages */
    b       refill
    nop

    .org    0x1180                  /* general: modified (set D), TLBL/TLBS invalid (set V) */
general:
    RECORD_EXCEPTION(2)
    mfc0    $k1, $13
    andi    $k1, $k1, 0x7C
    li      $k0, 1 << 2
    beq     $k1, $k0, 1f
    li      $k0, 2 << 2
    beq     $k1, $k0, 2f
    li      $k0, 3 << 2
    beq     $k1, $k0, 2f
    nop
    UNEXPECTED(3)
1:  tlbp
    ehb
    tlbr
    ehb
    dmfc0   $k0, $2
    ori     $k0, $k0, 4
    dmtc0   $k0, $2
    dmfc0   $k0, $3
    ori     $k0, $k0, 4
    dmtc0   $k0, $3
    ehb
    tlbwi
    ehb
    eret
2:  tlbp
    ehb
    tlbr
    ehb
    dmfc0   $k0, $2
    ori     $k0, $k0, 2
    dmtc0   $k0, $2
    dmfc0   $k0, $3
    ori     $k0, $k0, 2
    dmtc0   $k0, $3
    ehb
    tlbwi
    ehb
    eret

refill:
    RECORD_EXCEPTION(4)
    lui     $k0, 0xA010
    ld      $k1, 24($k0)
    dsrl    $k1, $k1, 6
    ori     $k1, $k1, 0x1E          /* C=3, D, V (not global) */
    dmtc0   $k1, $2
    daddiu  $k1, $k1, 0x40          /* the next 4 KiB page */
    dmtc0   $k1, $3
    mtc0    $zero, $5
    ld      $k1, 24($k0)
    daddiu  $k1, $k1, 0x2000
    sd      $k1, 24($k0)
    ehb
    tlbwr
    ehb
    eret
