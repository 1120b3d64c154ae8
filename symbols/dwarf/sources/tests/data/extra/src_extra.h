/* A header of the second include directory. */
#define EXTRA_BIAS 7
static inline int extra_bias(int v) {
    int r = v + EXTRA_BIAS;
    return r;
}
