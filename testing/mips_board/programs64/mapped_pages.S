// A kernel-mode 64-bit program that maps pages through the TLB, stores through its mappings and
// then loops at mapped_loop, so that a debugger finds mapped memory it did not set up itself.
//
// Root TLB entries (EntryLo C=3; V, D and G as listed; physical addresses below 1 MiB):
//   1  xuseg 0x400000, ASID 0x21, 4 KiB: even -> 0x40000 (V D), odd -> 0x41000 (V, clean)
//   2  xuseg 0x1000000000, global, 16 KiB: even -> 0x48000 (V D), odd -> 0x4C000 (not valid)
//   3  xkseg 0xC000000000200000, global, 64 KiB: even -> 0x60000, odd -> 0x70000 (V D)
//   4  xuseg 0x400000, ASID 0x22, 4 KiB: even -> 0x50000, odd -> 0x51000 (V D)
//   5  ckseg2 0xFFFFFFFFC0100000, global, 4 KiB: even -> 0x52000, odd -> 0x53000 (V D)
// With virtualization (Config3.VZ) also a guest with GuestID 5 (GuestCtl1.ID):
//   6  root entry of GuestID 5: guest physical 0x10000 -> 0x54000, 0x11000 -> 0x55000 (V D G)
//   guest TLB entry 1: guest xuseg 0x400000, guest ASID 7, 4 KiB -> guest physical 0x10000 and
//      0x11000 (V D)
// The program ends with EntryHi.ASID 0x21 (and the guest's EntryHi.ASID 7).
//
// Each page holds two doublewords from its start: the virtual address the page is seen at, then
// 0x7A6E000000000000 plus its physical address. The program stores them through the mapping
// where it may (the clean page and the guest's pages through ckseg1).
    .set noreorder
    .set noat

    .macro write_entry index, hi, mask, lo0, lo1
    li      $t0, \index
    mtc0    $t0, $0
    dli     $t0, \hi
    dmtc0   $t0, $10
    li      $t0, \mask
    mtc0    $t0, $5
    dli     $t0, \lo0
    dmtc0   $t0, $2
    dli     $t0, \lo1
    dmtc0   $t0, $3
    ehb
    tlbwi
    ehb
    .endm

    .macro tag_page at, seen, physical
    dli     $t1, \at
    dli     $t2, \seen
    sd      $t2, 0($t1)
    dli     $t2, 0x7A6E000000000000 + \physical
    sd      $t2, 8($t1)
    .endm

    .macro set_asid asid
    li      $t0, \asid
    dmtc0   $t0, $10
    ehb
    .endm

    .text
    .globl __start
__start:
    // Kernel mode with the 64-bit segments (KX, SX, UX); ERL and EXL clear, BEV kept.
    li      $t0, 0x004000E0
    mtc0    $t0, $12
    // ckseg0 cacheable (Config0.K0 = 3).
    mfc0    $t0, $16
    ori     $t0, $t0, 7
    xori    $t0, $t0, 4
    mtc0    $t0, $16
    ehb

    write_entry 1, 0x0000000000400021, 0x0000, 0x101E, 0x105A
    write_entry 2, 0x0000001000000000, 0x6000, 0x121F, 0x1319
    write_entry 3, 0xC000000000200000, 0x1E000, 0x181F, 0x1C1F
    write_entry 4, 0x0000000000400022, 0x0000, 0x141E, 0x145E
    write_entry 5, 0xFFFFFFFFC0100000, 0x0000, 0x149F, 0x14DF

    set_asid 0x21
    tag_page 0x400000, 0x400000, 0x40000
    tag_page 0xFFFFFFFFA0041000, 0x401000, 0x41000
    tag_page 0x1000000000, 0x1000000000, 0x48000
    tag_page 0xC000000000200000, 0xC000000000200000, 0x60000
    tag_page 0xC000000000210000, 0xC000000000210000, 0x70000
    tag_page 0xFFFFFFFFC0100000, 0xFFFFFFFFC0100000, 0x52000
    tag_page 0xFFFFFFFFC0101000, 0xFFFFFFFFC0101000, 0x53000
    set_asid 0x22
    tag_page 0x400000, 0x400000, 0x50000
    tag_page 0x401000, 0x401000, 0x51000
    set_asid 0x21

    // The guest, only where the core has virtualization (Config3.VZ, bit 23).
    mfc0    $t0, $16, 3
    ext     $t0, $t0, 23, 1
    beqz    $t0, mapped_loop
    nop
    .set    virt
    // Root entry 6 under GuestID 5 (GuestCtl1.RID), then back to the root's own ID 0.
    li      $t0, 0x00050005
    mtc0    $t0, $10, 4
    ehb
    write_entry 6, 0x0000000000010000, 0x0000, 0x151F, 0x155F
    li      $t0, 0x00000005
    mtc0    $t0, $10, 4
    set_asid 0x21
    // The guest: kernel mode with its 64-bit segments, and its TLB entry 1.
    li      $t0, 0x004000E0
    mtgc0   $t0, $12
    li      $t0, 1
    mtgc0   $t0, $0
    dli     $t0, 0x0000000000400007
    dmtgc0  $t0, $10
    mtgc0   $zero, $5
    li      $t0, 0x41E
    dmtgc0  $t0, $2
    li      $t0, 0x45E
    dmtgc0  $t0, $3
    ehb
    tlbgwi
    ehb
    tag_page 0xFFFFFFFFA0054000, 0x400000, 0x54000
    tag_page 0xFFFFFFFFA0055000, 0x401000, 0x55000

    .globl mapped_loop
mapped_loop:
    b       mapped_loop
    nop
