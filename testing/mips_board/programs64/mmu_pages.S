// A kernel-mode program that maps pages through the TLB and then loops, so that a debugger's
// mapped reads can be checked against another machine running the same program. Linked in
// ckseg0 at physical 0x1000; uses only the first MiB of RAM (all a DBU cluster has).
//
// Every physical page listed under "fill" holds 0x5EED000000000000 + its physical address in
// its first doubleword and 0x5EED000000000000 + the address of its last doubleword there.
// The TLB then holds (every other entry invalid, Wired covering these; EntryHi ASID 5 at the
// loop, mmu_loop; switch_asid sets ASID 9 and loops at asid9_loop):
//   index  virtual pair          ASID  page    even half              odd half
//   0      0x0000000000400000    5     4 KiB   0x20000 V D C3         0x21000 V C2 (clean)
//   1      0x0000000000402000    5     4 KiB   0x22000 D C3 (not V)   0x23000 V D C3
//   2      0x0000000000404000    9     4 KiB   0x24000 V D C3         0x25000 V D C3
//   3      0x0000000000400000    9     4 KiB   0x26000 V D C3         0x27000 V D C3
//   4      0x0000000000800000    5     16 KiB  0x28000 V D C3         0x2C000 V D C3
//   5      0x0000001000000000    5     64 KiB  0x30000 V D C2         0x40000 D C2 (not V)
//   6      0xC000000000200000    G     1 MiB   0x0 V C3 (clean)       0x100000 C3 (not V)
//   7      0xC000000001000000    9     256 KiB 0x80000 V D C3         0xC0000 V D C3
// The global pair's even half is the whole first MiB, so the other pages show through it too.
    .set noreorder
    .set noat
    .text

#define FILL_MARK 0x5EED000000000000
#define KSEG1 0xFFFFFFFFA0000000

// Stores the mark of both ends of the page at physical `pa` of `size` bytes.
#define FILL(pa, size)                          \
    dli     $8, KSEG1 + (pa);                   \
    dli     $9, FILL_MARK + (pa);               \
    sd      $9, 0($8);                          \
    dli     $8, KSEG1 + (pa) + (size) - 8;      \
    dli     $9, FILL_MARK + (pa) + (size) - 8;  \
    sd      $9, 0($8)

// EntryLo of the physical page `pa`: cacheability `c`, then the D, V and G bits.
#define LO(pa, c, d, v, g) ((((pa) >> 12) << 6) | ((c) << 3) | ((d) << 2) | ((v) << 1) | (g))

#define ENTRY(index, hi, mask, lo0, lo1)        \
    li      $8, index;                          \
    mtc0    $8, $0;                             \
    dli     $8, hi;                             \
    dmtc0   $8, $10;                            \
    li      $8, mask;                           \
    mtc0    $8, $5;                             \
    dli     $8, lo0;                            \
    dmtc0   $8, $2;                             \
    dli     $8, lo1;                            \
    dmtc0   $8, $3;                             \
    ehb;                                        \
    tlbwi

#define PAGE_4K 0x1000
#define PAGE_16K 0x4000
#define PAGE_64K 0x10000
#define PAGE_256K 0x40000
#define PAGE_1M 0x100000

    .globl __start
__start:
    li      $8, 0xE0                    /* kernel mode, KX, SX and UX; ERL, EXL and BEV clear */
    mtc0    $8, $12
    mtc0    $0, $6                      /* Wired 0 while every entry is rewritten */
    ehb

    /* Every entry invalid, each at its own unmapped ckseg0 pair so that none can match. */
    mfc0    $10, $16, 1
    dsrl    $10, $10, 25
    andi    $10, $10, 0x3F              /* Config1.MMUSize: entries - 1 */
    mtc0    $0, $5
    dmtc0   $0, $2
    dmtc0   $0, $3
    dli     $11, 0xFFFFFFFF80000000
    move    $12, $0
1:  mtc0    $12, $0
    dsll    $13, $12, 13
    daddu   $13, $13, $11
    dmtc0   $13, $10
    ehb
    tlbwi
    bne     $12, $10, 1b
    addiu   $12, $12, 1

    /* fill */
    FILL(0x20000, PAGE_4K)
    FILL(0x21000, PAGE_4K)
    FILL(0x22000, PAGE_4K)
    FILL(0x23000, PAGE_4K)
    FILL(0x24000, PAGE_4K)
    FILL(0x25000, PAGE_4K)
    FILL(0x26000, PAGE_4K)
    FILL(0x27000, PAGE_4K)
    FILL(0x28000, PAGE_16K)
    FILL(0x2C000, PAGE_16K)
    FILL(0x30000, PAGE_64K)
    FILL(0x40000, PAGE_64K)
    FILL(0x80000, PAGE_256K)
    FILL(0xC0000, PAGE_256K)

    ENTRY(0, 0x0000000000400005, 0, LO(0x20000, 3, 1, 1, 0), LO(0x21000, 2, 0, 1, 0))
    ENTRY(1, 0x0000000000402005, 0, LO(0x22000, 3, 1, 0, 0), LO(0x23000, 3, 1, 1, 0))
    ENTRY(2, 0x0000000000404009, 0, LO(0x24000, 3, 1, 1, 0), LO(0x25000, 3, 1, 1, 0))
    ENTRY(3, 0x0000000000400009, 0, LO(0x26000, 3, 1, 1, 0), LO(0x27000, 3, 1, 1, 0))
    ENTRY(4, 0x0000000000800005, 0x6000, LO(0x28000, 3, 1, 1, 0), LO(0x2C000, 3, 1, 1, 0))
    ENTRY(5, 0x0000001000000005, 0x1E000, LO(0x30000, 2, 1, 1, 0), LO(0x40000, 2, 1, 0, 0))
    ENTRY(6, 0xC000000000200009, 0x1FE000, LO(0x0, 3, 0, 1, 1), LO(0x100000, 3, 0, 0, 1))
    ENTRY(7, 0xC000000001000009, 0x7E000, LO(0x80000, 3, 1, 1, 0), LO(0xC0000, 3, 1, 1, 0))

    li      $8, 8
    mtc0    $8, $6                      /* Wired: the entries above stay */
    li      $8, 5
    dmtc0   $8, $10                     /* ASID 5 from here on */
    mtc0    $0, $5
    ehb

    .globl mmu_loop
mmu_loop:
    daddiu  $4, $4, 1
    b       mmu_loop
    nop

    /* Not reached by the program itself: a debugger that moves the PC here gets ASID 9 in
       force, looping at asid9_loop. */
    .globl switch_asid
switch_asid:
    li      $8, 9
    dmtc0   $8, $10
    ehb
    .globl asid9_loop
asid9_loop:
    b       asid9_loop
    nop
