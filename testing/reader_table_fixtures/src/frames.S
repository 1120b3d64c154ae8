/* Three functions whose call-frame information says what no reading of their code finds: one
   keeps its return address in t9 and clears ra, one counts its CFA from t8, which holds the
   stack pointer of its entry, grows its stack by a register's amount and saves ra below the
   CFA through t8, and one keeps its caller's s0 in v1 while it uses s0. Each returns its
   argument plus one. */
#if _MIPS_SZPTR == 64
#define SAVE sd
#define LOAD ld
#define PTR_ADDU daddu
#define WORD 8
#else
#define SAVE sw
#define LOAD lw
#define PTR_ADDU addu
#define WORD 4
#endif

    .text
    .set noreorder

    .globl ra_in_register
    .type ra_in_register, @function
ra_in_register:
    .cfi_startproc
    move $25, $31
    .cfi_register $31, $25
    move $31, $0
    addiu $2, $4, 1
    jr $25
    nop
    .cfi_endproc
    .size ra_in_register, .-ra_in_register

    .globl cfa_on_t8
    .type cfa_on_t8, @function
cfa_on_t8:
    .cfi_startproc
    move $24, $29
    .cfi_def_cfa_register $24
    li $8, -64
    PTR_ADDU $29, $29, $8
    SAVE $31, -WORD($24)
    .cfi_offset $31, -WORD
    move $31, $0
    addiu $2, $4, 1
    LOAD $31, -WORD($24)
    .cfi_restore $31
    move $29, $24
    .cfi_def_cfa_register $29
    jr $31
    nop
    .cfi_endproc
    .size cfa_on_t8, .-cfa_on_t8

    .globl s0_in_register
    .type s0_in_register, @function
s0_in_register:
    .cfi_startproc
    move $3, $16
    .cfi_register $16, $3
    addiu $16, $4, 1
    move $2, $16
    move $16, $3
    .cfi_restore $16
    jr $31
    nop
    .cfi_endproc
    .size s0_in_register, .-s0_in_register
