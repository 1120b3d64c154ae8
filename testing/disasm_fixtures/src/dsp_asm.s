# DSP instructions that touch the accumulators and the control register.
	.text
	.set	noreorder
	.globl	dsp_asm
dsp_asm:
	.set	dspr2
	rddsp	$2,0x3f
	wrdsp	$3,0x1f
	mthlip	$4,$ac1
	shilo	$ac2,-5
	shilov	$ac3,$5
	extp	$6,$ac1,31
	extpdp	$7,$ac2,3
	mfhi	$8,$ac3
	mtlo	$9,$ac1
	madd	$ac2,$10,$11
	msubu	$ac3,$12,$13
	lbux	$14,$15($16)
	lhx	$17,$18($19)
	lwx	$20,$21($22)
	bposge32	1f
	nop
	append	$2,$3,7
	prepend	$4,$5,9
	balign	$6,$7,2
	precr_sra_r.ph.w	$8,$9,11
1:	jr	$31
	nop
