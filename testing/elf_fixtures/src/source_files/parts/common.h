/* The same name as include/common.h, in the including file's own directory tree. */
static inline int common_thrice(int x) {
    return 3 * x;
}
