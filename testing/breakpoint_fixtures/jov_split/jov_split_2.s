# The second unit of the Jov split-line program (see jov_split_1.s): line 5 at code word 7.
	.file 1 "jov_split.c"
	.text
	.loc 1 6
	nop
	.loc 1 5
	nop
