// The 64-bit program the program-load tests put on the board: code that sums a table of
// initialised data into zero-initialised data and then loops, main the place to break on.
    .set noreorder
    .text
    .globl __start
__start:
    dla $29, download_stack_top
    balc main
    .globl download_done
download_done:
    bc download_done

    .globl main
main:
    dla $8, download_table
    dla $9, download_zeros
    li $10, 16
    move $2, $0
1:  ld $11, 0($8)
    sd $11, 0($9)
    daddu $2, $2, $11
    daddiu $8, $8, 8
    daddiu $10, $10, -1
    bnez $10, 1b
    daddiu $9, $9, 8
    jrc $31

    .data
    .align 4
    .globl download_table
download_table:
    .dword 0x0123456789ABCDEF, 0xFEDCBA9876543210, 0x0F1E2D3C4B5A6978, 0x8796A5B4C3D2E1F0
    .dword 0x1122334455667788, 0x99AABBCCDDEEFF00, 0xCAFEBABEDEADBEEF, 0x0000000100000002
    .dword 1, 2, 3, 4, 5, 6, 7, 8

    .bss
    .align 4
    .globl download_zeros
download_zeros:
    .space 16 * 8
    .space 0x1000
download_stack_top:
