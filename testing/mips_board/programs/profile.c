#include "compute.h"

/* A computation whose time divides unevenly among three functions that are never inlined, so a
   statistical profile of the program has a known shape: roughly 60, 30 and 10 per cent of the
   instructions. Built for the board and as a Linux program for qemu-user, whose instruction
   count of the same code is the profile to compare with. */

unsigned profile_values[4];

__attribute__((noinline, noclone)) static unsigned profile_heavy(unsigned value) {
    for (unsigned i = 0; i < 1200; ++i)
        value = (value * 1103515245u + 12345u) ^ (value >> 7);
    return value;
}

__attribute__((noinline, noclone)) static unsigned profile_medium(unsigned value) {
    for (unsigned i = 0; i < 600; ++i)
        value = (value * 1103515245u + 12345u) ^ (value >> 7);
    return value;
}

__attribute__((noinline, noclone)) static unsigned profile_light(unsigned value) {
    for (unsigned i = 0; i < 200; ++i)
        value = (value * 1103515245u + 12345u) ^ (value >> 7);
    return value;
}

unsigned compute(void) {
    unsigned value = 1;
    for (unsigned round = 0; round < 4; ++round) {
        value = profile_heavy(value);
        value ^= profile_medium(value);
        value += profile_light(value);
        profile_values[round] = value;
    }
    return value;
}
