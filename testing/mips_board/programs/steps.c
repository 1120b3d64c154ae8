#include "compute.h"

/* A short computation for following a program step by step: a loop whose every round calls a
   function that is never inlined, so that a few dozen single steps pass taken and untaken
   branches, a call and a return. Built for the board and as a Linux program for qemu-user, so
   that both traces can be compared. */

unsigned steps_values[8];

__attribute__((noinline, noclone)) static unsigned steps_mix(unsigned value, unsigned round) {
    if (value & 1u)
        value ^= 0x9E3779B9u;
    return (value << 3) ^ (value >> 2) ^ round;
}

unsigned compute(void) {
    unsigned value = 1;
    for (unsigned round = 0; round < 8; ++round) {
        value = steps_mix(value, round) + 7u;
        steps_values[round] = value;
    }
    return value;
}
