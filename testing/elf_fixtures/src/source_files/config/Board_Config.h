/* Found through an absolute include directory. */
static inline float board_scale(float f) {
    return f * 1.5f;
}
