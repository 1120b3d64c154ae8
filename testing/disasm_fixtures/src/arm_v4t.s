@ One or more instructions of every ARMv4T instruction class, with conditions, set-flags,
@ byte and halfword transfers, every addressing form and the stack forms of load-multiple.
        .arch armv4t
        .arm
        .text
start:
        mov     r0, r0
        mov     r15, r14
        movs    r15, r14
        mov     r15, r14, lsl #2
        mov     r0, r1, lsr #32
        mov     r0, r1, asr #32
        mov     r0, r1, rrx
        mov     r0, r1, ror #7
        movne   r2, r3, lsl r4
        addeqs  r0, r1, r2
        addcs   r0, r1, #0x3f0
        subcc   r5, r6, #1
        rsbmi   r7, r8, r9, asr #3
        adcpl   r10, r11, r12
        sbcvs   r0, r1, r2, lsl #31
        rscvc   r3, r4, r5, lsr r6
        andhi   r0, r0, #0xff000000
        eorls   r1, r2, r3
        orrge   r4, r5, #0x80000001
        biclt   r6, r7, r8
        mvngt   r9, #0
        tstle   r0, #1
        teq     r1, r2
        cmp     r3, #4
        cmn     r4, r5, lsl #1
        mul     r0, r1, r2
        mulnes  r3, r4, r5
        mla     r0, r1, r2, r3
        umull   r0, r1, r2, r3
        umlal   r4, r5, r6, r7
        smull   r8, r9, r10, r11
        smlals  r0, r1, r2, r3
        mrs     r0, cpsr
        mrs     r1, spsr
        msr     cpsr_f, r0
        msr     cpsr_c, r1
        msr     spsr_fc, r2
        msr     cpsr_f, #0xf0000000
        msr     spsr_c, #0x13
        bx      r14
        bxeq    r3
        ldr     r0, [r1]
        ldr     r0, [r1, #4]
        ldr     r0, [r1, #-4]!
        ldr     r0, [r1], #4
        ldrb    r2, [r3, #255]
        strb    r2, [r3], #-1
        str     r4, [r13, #-4]!
        ldr     r4, [r13], #4
        ldr     r0, [r15, #8]
        ldr     r0, [r15, #-8]
        ldr     r0, [r1, r2]
        ldr     r0, [r1, -r2, lsl #2]!
        str     r0, [r1], r2, asr #1
        ldrb    r0, [r1, r2, ror #4]
        ldreqbt r0, [r1], #4
        ldrt    r0, [r1], r2
        ldr     r15, [r15, r0, lsl #2]
        ldrh    r0, [r1, #4]
        strh    r0, [r1, #-4]
        ldrsh   r0, [r1], #2
        ldrsb   r0, [r1, #-255]!
        ldrh    r0, [r1, r2]
        strneh  r0, [r1], -r2
        ldrsb   r3, [r4, -r5]!
        swp     r0, r1, [r2]
        swpb    r0, r1, [r2]
        stmfd   r13!, {r4, r5, r14}
        ldmfd   r13!, {r4, r5, r15}
        ldmia   r13, {r4, r5, r15}
        ldmdb   r11, {r4, r11, r13, r15}
        stmia   r0!, {r0-r3, r12}
        stmib   r1, {r1, r3, r5}
        ldmda   r2!, {r6-r9}
        ldmed   r3!, {r0, r15}^
        stmdb   r4, {r0-r12}^
        ldmeqfd r13!, {r0, r1, r2}
        cdp     p7, 2, c3, c4, c5, 6
        mrc     p15, 0, r0, c1, c0, 0
        mcr     p14, 1, r2, c3, c4, 5
        ldc     p8, c3, [r4, #16]
        stc     p12, c4, [r5, #-8]!
        ldc     p9, c6, [r7], #4
        stc     p13, c7, [r8]
        beq     start
        bl      start
        blgt    after
        b       after
        swi     0x11
        swine   0xabcdef
after:
        .word   0xe7f000f0
        .word   0xe6000010
        .word   0xe10f0000
        .word   0xe1b00090
