	.set	mips16
	.text
	.globl	e2forms
	.ent	e2forms
e2forms:
	lui	$2,0x1234
	lui	$16,0xffff
	ori	$3,0x8001
	andi	$4,0x00ff
	xori	$5,0x7fff
	addiu	$6,$gp,-32768
	addiu	$7,$gp,32767
	lw	$2,-4($gp)
	lh	$3,6($gp)
	lb	$4,-1($gp)
	lhu	$5,100($gp)
	lbu	$6,0($gp)
	sw	$7,-32768($gp)
	sh	$16,2($gp)
	sb	$17,32767($gp)
	ll	$2,-256($3)
	sc	$4,255($5)
	lwl	$6,1($7)
	lwr	$16,-3($17)
	swl	$2,12($16)
	swr	$3,-12($17)
	pref	5,16($2)
	cache	31,-8($3)
	mfc0	$2,$12
	mfc0	$3,$15,1
	mtc0	$4,$9
	mtc0	$5,$16,7
	di
	di	$16
	ei
	ei	$2
	dmt
	dmt	$3
	emt
	emt	$4
	dvpe
	dvpe	$5
	evpe
	evpe	$6
	ins	$2,$3,4,8
	ins	$4,$0,0,32
	ext	$5,$6,3,29
	ext	$7,$16,31,1
	rdhwr	$2,$0
	rdhwr	$3,$1
	rdhwr	$4,$2
	rdhwr	$5,$3
	rdhwr	$6,$29
	ehb
	sync
	sync	0x10
	pause
	movz	$2,$0,$3
	movz	$2,$4,$2
	movn	$5,$6,$7
	movn	$16,$0,$16
	movtz	$2,$0
	movtz	$3,$4
	movtn	$5,$0
	movtn	$6,$17
	jrc	$31
	.end	e2forms
