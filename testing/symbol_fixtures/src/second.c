/* The second unit: its own file-static tally and counter, and its own list node. */
#include "tallies.h"

static int counter = 5;
static struct node second_node;
static enum colour second_colour = colour_red;

static int tally(int amount) {
    counter -= amount;
    return counter;
}

int second_step(int amount) {
    second_node.next = &second_node;
    second_node.value = tally(amount);
    return second_node.value + (int)second_colour;
}
