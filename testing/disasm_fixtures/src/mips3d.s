# MIPS-3D paired-single operations and branches on several condition codes.
	.text
	.set	noreorder
	.globl	mips3d
mips3d:
	.set	mips3d
	.set	mips3d
	addr.ps	$f0,$f2,$f4
	mulr.ps	$f6,$f8,$f10
	cvt.pw.ps	$f12,$f14
	cvt.ps.pw	$f16,$f18
	recip1.d	$f20,$f22
	recip2.s	$f24,$f26,$f28
	rsqrt1.ps	$f0,$f2
	rsqrt2.d	$f4,$f6,$f8
	bc1any2t	$fcc0,1f
	nop
	bc1any4f	$fcc4,1f
	nop
1:	jr	$31
	nop
