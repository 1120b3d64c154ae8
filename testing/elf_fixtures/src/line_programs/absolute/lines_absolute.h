/* Found through an include directory given by its absolute path: the line tables record that
   directory whole, and its files ignore the compilation directory. */
#ifndef LINES_ABSOLUTE_H
#define LINES_ABSOLUTE_H

static inline int lines_absolute_twice(int value) {
    return value * 2;
}

#endif
