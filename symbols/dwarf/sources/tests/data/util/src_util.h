/* A header of the first include directory: a macro and an inline function whose rows lie in
   this file. */
#define UTIL_SCALE 3
static inline int util_scale(int v) {
    return v * UTIL_SCALE;
}
