/* A dynamically linked program that names the tests' loader as its interpreter and uses libc,
   libm and the library of our own. */

#include <math.h>
#include <stdio.h>

int xq_library_sum(const int *values, int count);

int main(int argc, char **argv) {
    const int values[] = {1, 2, 3};
    (void)argv;
    printf("%d %f\n", xq_library_sum(values, 3), sqrt((double)argc));
    return 0;
}
