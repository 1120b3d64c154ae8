#include "compute.h"

/* The computation on the board: main's result ends up in program_result (see start.S). */
unsigned compute_result;

int main(void) {
    compute_result = compute();
    return (int)compute_result;
}
