/* What the two tally units and the main unit share: a list node that points to its own kind and
   the colours the units count in. Both units declare variables of these types, so the program's
   debug information describes each type once per unit. */
#ifndef SYMBOL_FIXTURE_TALLIES_H
#define SYMBOL_FIXTURE_TALLIES_H

struct node {
    int value;
    struct node* next;
};

enum colour { colour_red = 1, colour_green = 2, colour_blue = 7 };

int first_step(int amount);
int second_step(int amount);

#endif
