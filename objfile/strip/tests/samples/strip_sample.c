/* A program whose output and exit status show that it ran whole: static data, zeroed data and a
   call through the C library. */
#include <stdio.h>

int counts[8] = {1, 2, 3, 5, 8, 13, 21, 34};
static int zeroed[64];

int main(void) {
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        zeroed[i] = counts[i] * 2;
        sum += zeroed[i];
    }
    printf("sum %d\n", sum);
    return sum % 7;
}
