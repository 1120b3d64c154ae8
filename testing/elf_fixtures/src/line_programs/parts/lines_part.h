/*
 * Declares the sum that lines_main.c calls across units.
 */
#ifndef LINES_PART_H
#define LINES_PART_H

int lines_part_sum(int a, int b);

#endif
