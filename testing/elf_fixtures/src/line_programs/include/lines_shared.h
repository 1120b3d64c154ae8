/* A header whose code lands in the units that include it, so that line programs switch files
   inside a function. */
#ifndef LINES_SHARED_H
#define LINES_SHARED_H

static inline int lines_shared_step(int value) {
    if (value & 1)
        return value * 3 + 1;
    return value / 2;
}

#endif
