# microMIPS forms the compiler does not emit: the 16-bit register lists, moves, stack and
# jump forms, the 32-bit jumps and linking branches with their short delay slots, the system,
# coprocessor, trap, bit-field and floating-point forms, EVA and the virtualisation moves.
	.text
	.set	noreorder
	.set	micromips
	.globl	micromips_forms
	.ent	micromips_forms
micromips_forms:
	lwm16	$16,$31,8($sp)
	lwm16	$16-$17,$31,60($sp)
	swm16	$16-$18,$31,0($sp)
	swm16	$16-$19,$31,16($sp)
	movep	$5,$6,$0,$17
	movep	$4,$21,$2,$20
	movep	$6,$7,$16,$19
	addiusp	1024
	addiusp	-1032
	addiusp	-12
	addiusp	1020
	addiur1sp	$2,252
	addiur2	$3,$4,-1
	addiur2	$16,$17,24
	addius5	$8,-8
	addius5	$9,7
	andi16	$2,$3,0x8000
	andi16	$4,$5,128
	li16	$6,-1
	li16	$7,126
	lbu16	$2,-1($3)
	lbu16	$2,14($16)
	lhu16	$3,30($4)
	lw16	$4,60($5)
	sb16	$0,15($6)
	sh16	$17,2($7)
	sw16	$0,4($16)
	sw16	$7,60($17)
	lw16	$2,-256($gp)
	lw16	$3,252($gp)
	lw16	$31,124($sp)
	sw16	$30,0($sp)
	sll16	$2,$3,8
	srl16	$4,$5,1
	addu16	$2,$3,$4
	subu16	$5,$6,$7
	and16	$2,$3
	or16	$16,$17
	xor16	$4,$5
	not16	$6,$7
	mfhi16	$8
	mflo16	$9
	move	$10,$11
	break16	0
	break16	15
	sdbbp16	3
	jrc	$31
	jraddiusp	20
	jalrs16	$25
	nop16
	jalr16	$25
	nop
	jr16	$4
	nop
	b16	1f
	nop16
	beqz16	$2,1f
	nop16
	bnez16	$16,1f
	nop16
1:	jals	micromips_forms
	nop16
	jalx	0x10000
	nop
	jalrs	$4,$5
	nop16
	jalrs.hb $25
	nop16
	jalr.hb	$2,$3
	nop
	jr.hb	$4
	nop
	bgezals	$5,1b
	nop16
	bltzals	$6,1b
	nop16
	bgezal	$7,1b
	nop
	bltzal	$8,1b
	nop
	beqzc	$9,1b
	bnezc	$10,1b
	bc1f	$fcc2,1b
	nop
	bc1t	1b
	nop
	bc2f	$cc1,1b
	nop
	bc2t	1b
	nop
	cache	0x15,-2048($4)
	pref	0x1,2047($5)
	ll	$2,-4($3)
	sc	$4,8($5)
	lwl	$6,-1($7)
	lwr	$8,3($9)
	swl	$10,100($11)
	swr	$12,-100($13)
	lwp	$14,8($15)
	swp	$16,-8($17)
	lwm32	$16-$23,$30,$31,12($sp)
	swm32	$16,4($4)
	lwm32	$31,0($5)
	swm32	$16-$20,$31,-16($sp)
	lwc2	$3,100($4)
	swc2	$5,-4($6)
	ldc2	$7,8($8)
	sdc2	$9,0($10)
	ext	$2,$3,4,8
	ins	$4,$5,30,2
	teq	$2,$3
	tge	$4,$5,7
	tltu	$6,$7,15
	teqi	$8,-5
	tnei	$9,100
	tgeiu	$10,1
	break	0x3ff
	break	0x12,0x34
	syscall	0x20
	syscall
	wait	5
	sdbbp	0x1
	sync
	sync	0x11
	eret
	deret
	di
	di	$3
	ei	$4
	mfc0	$2,$12
	mtc0	$3,$12,1
	mfc0	$4,$16,3
	rdhwr	$3,$29
	rdhwr	$4,$2
	rdpgpr	$5,$6
	wrpgpr	$7,$8
	seb	$2,$3
	seh	$4,$5
	wsbh	$6,$7
	clo	$8,$9
	clz	$10,$11
	rotr	$2,$3,5
	rotrv	$4,$5,$6
	movn	$2,$3,$4
	movz	$5,$6,$7
	madd	$2,$3
	msubu	$4,$5
	mult	$6,$7
	div	$0,$8,$9
	divu	$0,$10,$11
	mthi	$12
	mtlo	$13
	mfhi	$14
	mflo	$15
	lwxs	$2,$3($4)
	tlbp
	tlbr
	tlbwi
	tlbwr
	pause
	ehb
	ssnop
	mfc1	$2,$f4
	mtc1	$3,$f5
	mfhc1	$4,$f6
	mthc1	$5,$f6
	cfc1	$6,$31
	ctc1	$7,$25
	mfc2	$8,$9
	mtc2	$10,$11
	cfc2	$12,$13
	ctc2	$14,$15
	lwxc1	$f2,$3($4)
	swxc1	$f4,$5($6)
	ldxc1	$f6,$7($8)
	sdxc1	$f8,$9($10)
	luxc1	$f10,$11($12)
	suxc1	$f12,$13($14)
	prefx	0x3,$2($3)
	add.s	$f0,$f1,$f2
	sub.d	$f2,$f4,$f6
	mul.ps	$f4,$f6,$f8
	div.s	$f6,$f8,$f10
	abs.d	$f2,$f4
	neg.s	$f6,$f8
	mov.ps	$f10,$f12
	sqrt.d	$f2,$f4
	rsqrt.s	$f6,$f8
	recip.d	$f10,$f12
	cvt.d.s	$f2,$f4
	cvt.d.w	$f6,$f8
	cvt.d.l	$f10,$f12
	cvt.s.d	$f2,$f4
	cvt.s.w	$f6,$f8
	cvt.s.l	$f10,$f12
	cvt.w.s	$f2,$f4
	cvt.l.d	$f6,$f8
	cvt.s.pl $f10,$f12
	cvt.s.pu $f14,$f16
	cvt.ps.s $f2,$f4,$f6
	pll.ps	$f2,$f4,$f6
	plu.ps	$f2,$f4,$f6
	pul.ps	$f2,$f4,$f6
	puu.ps	$f2,$f4,$f6
	alnv.ps	$f2,$f4,$f6,$3
	floor.w.s $f2,$f4
	floor.l.d $f6,$f8
	ceil.w.d $f2,$f4
	ceil.l.s $f6,$f8
	round.w.s $f2,$f4
	round.l.d $f6,$f8
	trunc.w.d $f2,$f4
	trunc.l.s $f6,$f8
	madd.s	$f2,$f4,$f6,$f8
	msub.d	$f2,$f4,$f6,$f8
	nmadd.ps $f2,$f4,$f6,$f8
	nmsub.s	$f2,$f4,$f6,$f8
	c.f.s	$f2,$f4
	c.un.d	$fcc1,$f2,$f4
	c.eq.ps	$fcc2,$f2,$f4
	c.ult.s	$fcc7,$f2,$f4
	c.ngt.d	$f2,$f4
	c.seq.s	$fcc3,$f6,$f8
	movf.s	$f2,$f4,$fcc1
	movt.d	$f2,$f4,$fcc0
	movf	$2,$3,$fcc4
	movt	$4,$5,$fcc5
	movn.s	$f2,$f4,$3
	movz.d	$f2,$f4,$5
	lwc1	$f2,-4($3)
	swc1	$f4,8($5)
	ldc1	$f6,16($7)
	sdc1	$f8,-16($9)
	lui	$2,0xffff
	addi	$3,$4,-32768
	slti	$5,$6,32767
	sltiu	$7,$8,-1
	xori	$9,$10,0xffff
	andi	$11,$12,0x8000
	ori	$13,$0,0x1234
	synci	-8($4)
	nop
	.set	eva
	lbe	$2,-256($3)
	lhue	$4,255($5)
	lwe	$6,0($7)
	sbe	$8,1($9)
	she	$10,-2($11)
	swe	$12,4($13)
	lle	$14,-4($15)
	sce	$16,8($17)
	lwle	$18,3($19)
	swre	$20,-3($21)
	cachee	0x1,12($22)
	prefe	0x2,-12($23)
	.set	noeva
	.set	virt
	mfgc0	$2,$12
	mtgc0	$3,$12,2
	hypcall	5
	tlbgp
	tlbgr
	tlbgwi
	tlbgwr
	tlbginv
	tlbginvf
	.set	novirt
	jrc	$31
	.end	micromips_forms
