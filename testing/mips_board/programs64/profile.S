// A 64-bit program whose time divides between two functions in a known ratio, for PC sampling:
// three rounds of profile_heavy (3000 passes of a two-step loop) and profile_light (1000 passes
// of the same loop), then a loop at profile_done. Counting a branch with its delay slot as one
// step, the functions take three quarters and one quarter of the steps of the rounds.
    .set noreorder
    .text
    .globl __start
    .ent __start
__start:
    daddiu $16, $0, 3
1:  jal profile_heavy
    nop
    jal profile_light
    nop
    daddiu $16, $16, -1
    bnez $16, 1b
    nop
    .globl profile_done
profile_done:
    b profile_done
    nop
    .end __start

    .globl profile_heavy
    .ent profile_heavy
profile_heavy:
    daddiu $5, $0, 3000
1:  daddiu $5, $5, -1
    bnez $5, 1b
    nop
    jr $31
    nop
    .end profile_heavy

    .globl profile_light
    .ent profile_light
profile_light:
    daddiu $5, $0, 1000
1:  daddiu $5, $5, -1
    bnez $5, 1b
    nop
    jr $31
    nop
    .end profile_light
