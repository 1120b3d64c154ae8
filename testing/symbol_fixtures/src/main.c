/* The main unit: the global counter and tally whose names the two other units use for their
   file-static ones, and main, which calls into both units. */
#include "tallies.h"

int counter;
enum colour main_colour = colour_blue;

int tally(int amount) {
    counter += amount;
    return counter;
}

int main(void) {
    int round;
    for (round = 0; round < 4; ++round) {
        tally(first_step(round));
        tally(second_step(round));
    }
    return counter + (int)main_colour;
}
