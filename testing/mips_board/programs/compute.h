/* A deterministic computation the board's programs and a Linux build under qemu-user both run,
   so that their answers can be compared. */
#ifndef MIPS_BOARD_COMPUTE_H
#define MIPS_BOARD_COMPUTE_H

unsigned compute(void);

#endif
