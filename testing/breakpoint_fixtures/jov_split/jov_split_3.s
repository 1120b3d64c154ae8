# The third unit of the Jov split-line program (see jov_split_1.s): line 5 at code word 9.
	.file 1 "jov_split.c"
	.text
	.loc 1 7
	nop
	.loc 1 5
	nop
	.loc 1 8
	nop
