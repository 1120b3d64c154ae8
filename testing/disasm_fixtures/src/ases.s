# Application-specific extensions that compilers do not emit, each under its own .set.
	.text
	.set	noreorder
	.globl	ases
ases:
	.set	push
	.set	mt
	dmt	$2
	emt	$3
	dvpe	$4
	evpe	$5
	fork	$6,$7,$8
	yield	$9,$10
	mftr	$11,$12,0,2,0
	mttr	$13,$14,1,3,0
	.set	pop
	.set	push
	.set	smartmips
	lwxs	$2,$3($4)
	maddp	$5,$6
	mflhxu	$7
	mtlhx	$8
	multp	$9,$10
	pperm	$11,$12
	ror	$13,$14,5
	.set	pop
	.set	push
	.set	eva
	lbe	$2,4($3)
	lbue	$4,-8($5)
	lhe	$6,16($7)
	lhue	$8,0($9)
	lwe	$10,-256($11)
	sbe	$12,1($13)
	she	$14,2($15)
	swe	$16,4($17)
	lle	$18,8($19)
	sce	$20,12($21)
	cachee	5,32($22)
	prefe	4,-4($23)
	lwle	$2,3($3)
	lwre	$4,0($5)
	swle	$6,3($7)
	swre	$8,0($9)
	.set	pop
	.set	push
	.set	virt
	mfgc0	$2,$12,0
	mtgc0	$3,$14,2
	hypcall	0x10
	tlbgp
	tlbgr
	tlbgwi
	tlbgwr
	tlbginv
	tlbginvf
	.set	pop
	jr	$31
	nop
