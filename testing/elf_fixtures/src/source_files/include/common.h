/* Found through a relative include directory. */
static inline int common_twice(int x) {
    return 2 * x;
}
