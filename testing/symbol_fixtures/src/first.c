/* The first unit: a file-static tally and counter of the same names as the second unit's and as
   the main unit's globals, a list of nodes and a block with a local of its own. */
#include "tallies.h"

static int counter = 3;
static struct node first_nodes[2];
static enum colour first_colour = colour_green;

static int tally(int amount) {
    counter += amount;
    return counter;
}

int first_step(int amount) {
    int total = tally(amount);
    first_nodes[0].next = &first_nodes[1];
    first_nodes[1].value = total;
    if (amount > 1) {
        int doubled = total * 2;
        first_nodes[0].value = doubled;
    }
    return total + (int)first_colour;
}
