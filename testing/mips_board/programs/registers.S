/* Loads a known constant into every general register (register n holds n * 0x01010101, HI
   0xA5A5A5A5, LO 0x5A5A5A5A) and then loops at registers_loaded with all of them unchanged, so a
   debugger can check every register it reads against the instructions here. */
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
    .ent _start
_start:
    li      $1, 0xA5A5A5A5
    mthi    $1
    li      $1, 0x5A5A5A5A
    mtlo    $1
    li      $1, 0x01010101
    li      $2, 0x02020202
    li      $3, 0x03030303
    li      $4, 0x04040404
    li      $5, 0x05050505
    li      $6, 0x06060606
    li      $7, 0x07070707
    li      $8, 0x08080808
    li      $9, 0x09090909
    li      $10, 0x0A0A0A0A
    li      $11, 0x0B0B0B0B
    li      $12, 0x0C0C0C0C
    li      $13, 0x0D0D0D0D
    li      $14, 0x0E0E0E0E
    li      $15, 0x0F0F0F0F
    li      $16, 0x10101010
    li      $17, 0x11111111
    li      $18, 0x12121212
    li      $19, 0x13131313
    li      $20, 0x14141414
    li      $21, 0x15151515
    li      $22, 0x16161616
    li      $23, 0x17171717
    li      $24, 0x18181818
    li      $25, 0x19191919
    li      $26, 0x1A1A1A1A
    li      $27, 0x1B1B1B1B
    li      $28, 0x1C1C1C1C
    li      $29, 0x1D1D1D1D
    li      $30, 0x1E1E1E1E
    li      $31, 0x1F1F1F1F
    .globl registers_loaded
registers_loaded:
    b       registers_loaded
    nop
    .end _start
