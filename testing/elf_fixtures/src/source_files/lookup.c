/* A program whose debug information names files in every way a line table can: see the
   fixture's build. Its locations also name registers of both banks (arguments in integer and
   floating-point registers, an outgoing argument at an offset from the stack pointer). */
#include "common.h"
#include "parts/common.h"
#include <Board_Config.h>

extern int lookup_sink(int a, int b, int c, int d, int e);

int lookup_value(int a, int b) { return common_twice(a) + common_thrice(b); }

float lookup_scale(float f, float g) { return board_scale(f) * g; }

int lookup_call(int a, int b) { return lookup_sink(a, b, a + b, a - b, a * b) + 1; }
