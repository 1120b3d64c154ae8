# A Jov program's line table, in three units: line 5 of jov_split.c lies in a piece of code in
# each of them (code words 5, 7 and 9), as an optimiser spreads a line. The code is the line
# table's only content: each one-byte instruction stands for one Jov code word, the unit of a
# Jov code address.
	.file 1 "jov_split.c"
	.text
	.globl _start
_start:
	.byte 0, 0, 0, 0
	.loc 1 3
	nop
	.loc 1 5
	nop
