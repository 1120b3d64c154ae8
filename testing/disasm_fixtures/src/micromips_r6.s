# microMIPS release 6, which the GNU tools do not assemble: the 16-bit forms of the edition, the
# compact branches with their linking forms, the PC-relative group, the new arithmetic, the
# 9-bit offsets of cache, pref, ll and sc, and the release-6 floating point.
	.text
	.set	noreorder
	.globl	r6_forms
r6_forms:
	addu16	$2, $3, $4
	subu16	$5, $6, $7
	and16	$2, $3
	or16	$16, $17
	xor16	$4, $5
	not16	$6, $7
	lwm16	$16, $17, $ra, 8($sp)
	swm16	$16, $17, $18, $19, $ra, 60($sp)
	movep	$5, $6, $2, $3
	jrc16	$31
	jalrc	$25
	jrcaddiusp	20
	break16	5
	sdbbp16	3
	bc16	8
	beqzc16	$2, 8
	bnezc16	$16, 8
	bc	-12
	balc	-12
	beqzalc	$4, -20
	bnezalc	$5, -20
	beqc	$4, $5, -20
	bnec	$6, $7, -20
	blezc	$4, -20
	bgezc	$5, -20
	bgtzc	$6, -20
	bltzc	$7, -20
	bgec	$4, $5, -20
	bltc	$6, $7, -20
	bgeuc	$4, $5, -20
	bltuc	$6, $7, -20
	blezalc	$4, -20
	bgezalc	$5, -20
	bgtzalc	$6, -20
	bltzalc	$7, -20
	jic	$4, 16
	jialc	$5, -8
	aui	$2, $3, 0x1234
	lui	$4, 0x8000
	addiupc	$2, 256
	lwpc	$3, -8
	auipc	$4, 0x10
	aluipc	$5, 0x20
	mul	$2, $3, $4
	muh	$5, $6, $7
	mulu	$8, $9, $10
	muhu	$11, $12, $13
	div	$2, $3, $4
	mod	$5, $6, $7
	divu	$8, $9, $10
	modu	$11, $12, $13
	seleqz	$2, $3, $4
	selnez	$5, $6, $7
	align	$2, $3, $4, 2
	lsa	$5, $6, $7, 3
	bitswap	$2, $3
	jalrc	$4
	jalrc	$2, $3
	jalrc.hb $4
	cache	5, 255($4)
	pref	3, -256($5)
	ll	$2, 8($3)
	sc	$4, -8($5)
	lwc2	$3, 100($4)
	swc2	$5, -4($6)
	rint.s	$f2, $f4
	class.d	$f6, $f8
	sel.s	$f2, $f4, $f6
	seleqz.d $f2, $f4, $f6
	selnez.s $f2, $f4, $f6
	maddf.s	$f2, $f4, $f6
	msubf.d	$f2, $f4, $f6
	min.s	$f2, $f4, $f6
	max.d	$f2, $f4, $f6
	mina.s	$f2, $f4, $f6
	maxa.d	$f2, $f4, $f6
	cmp.af.s $f2, $f4, $f6
	cmp.eq.d $f2, $f4, $f6
	cmp.sule.s $f2, $f4, $f6
	bc1eqzc	$f2, -20
	bc1nezc	$f4, -20
	bc2eqzc	$2, -20
	bc2nezc	$3, -20
	rdhwr	$3, $29, 0
	eretnc
	jrc	$31
