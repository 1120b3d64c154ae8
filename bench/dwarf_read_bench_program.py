#!/usr/bin/python3
"""Writes the C program that the DWARF read benchmark compiles: a shared header of types that
every unit includes (so that each unit carries its own copy of them, as real programs do), and
units of structures, unions, enumerations, typedef chains, static and inline functions with
nested blocks of locals, and globals.

    dwarf_read_bench_program.py DIRECTORY UNITS

writes DIRECTORY/common.h, DIRECTORY/unitN.c for N below UNITS and DIRECTORY/start.c, and prints
the names of the C files, one a line."""

import os
import sys


def common_header(out):
    out.write("#ifndef COMMON_H\n#define COMMON_H\n")
    for t in range(24):
        out.write("enum colour%d { c%d_red, c%d_green, c%d_blue = %d };\n" % (t, t, t, t, t + 7))
        out.write("typedef unsigned int word%d;\ntypedef word%d count%d;\n" % (t, t, t))
        out.write("typedef const count%d *count%d_ref;\n" % (t, t))
        out.write("struct pair%d { count%d left; count%d right; };\n" % (t, t, t))
        out.write("union cell%d { int i; float f; struct pair%d p; unsigned char b[8]; };\n"
                  % (t, t))
        out.write("struct node%d {\n  struct node%d *next;\n  union cell%d value;\n"
                  "  enum colour%d colour;\n  struct { short x, y; } at;\n"
                  "  unsigned flags : 3, kind : 5;\n  count%d_ref counts[4];\n};\n"
                  % (t, t, t, t, t))
        out.write("typedef struct node%d node%d_t;\n" % (t, t))
    out.write("static inline int common_mix(int a, int b) {\n"
              "  int r = a;\n  { int s = b * 3; r ^= s; { int t = r + s; r += t; } }\n"
              "  return r;\n}\n")
    out.write("#endif\n")


def unit(out, u):
    out.write('#include "common.h"\n\n')
    for s in range(6):
        t = (u + s) % 24
        out.write("struct u%d_s%d {\n  node%d_t head;\n  union cell%d cells[3];\n"
                  "  enum colour%d shade;\n  int (*callback)(struct u%d_s%d *, int);\n"
                  "  struct u%d_s%d_inner { word%d a; double b; } inner;\n};\n"
                  % (u, s, t, t, t, u, s, u, s, t))
        out.write("typedef struct u%d_s%d u%d_s%d_t;\ntypedef u%d_s%d_t *u%d_s%d_p;\n"
                  % (u, s, u, s, u, s, u, s))
    out.write("enum u%d_state { u%d_idle, u%d_busy, u%d_done };\n" % (u, u, u, u))
    for s in range(6):
        t = (u + s) % 24
        out.write("u%d_s%d_t u%d_global%d;\n" % (u, s, u, s))
        out.write("static int u%d_helper%d(u%d_s%d_p p, int n) {\n"
                  "  int total = 0;\n"
                  "  for (int i = 0; i < n; ++i) {\n"
                  "    union cell%d c = p->cells[i %% 3];\n"
                  "    if (c.i > i) {\n"
                  "      count%d k = (count%d)c.i;\n"
                  "      { struct pair%d q = { k, (count%d)i }; total += (int)(q.left + q.right); }\n"
                  "    } else {\n"
                  "      enum colour%d e = p->shade;\n"
                  "      total -= common_mix((int)e, i);\n"
                  "    }\n"
                  "  }\n"
                  "  return total;\n}\n"
                  % (u, s, u, s, t, t, t, t, t, t))
        out.write("static inline int u%d_inline%d(int x) {\n"
                  "  int y = x * %d;\n  { int z = y ^ x; y += z; }\n  return y;\n}\n"
                  % (u, s, s + 3))
    out.write("int u%d_entry(int n) {\n  enum u%d_state st = u%d_idle;\n  int r = 0;\n"
              % (u, u, u))
    for s in range(6):
        out.write("  u%d_global%d.callback = 0;\n"
                  "  r += u%d_helper%d(&u%d_global%d, n + %d) + u%d_inline%d(r);\n"
                  % (u, s, u, s, u, s, s, u, s))
    out.write("  st = r > 0 ? u%d_busy : u%d_done;\n  return r + (int)st;\n}\n" % (u, u))


def main():
    directory, units = sys.argv[1], int(sys.argv[2])
    with open(os.path.join(directory, "common.h"), "w") as out:
        common_header(out)
    files = []
    for u in range(units):
        name = os.path.join(directory, "unit%d.c" % u)
        with open(name, "w") as out:
            unit(out, u)
        files.append(name)
    start = os.path.join(directory, "start.c")
    with open(start, "w") as out:
        for u in range(units):
            out.write("int u%d_entry(int n);\n" % u)
        out.write("volatile int bench_sink;\nint main(void) {\n  int r = 0;\n")
        for u in range(units):
            out.write("  r += u%d_entry(r & 7);\n" % u)
        out.write("  return r;\n}\nvoid _start(void) {\n  bench_sink = main();\n"
                  "  for (;;) {\n  }\n}\n")
    files.append(start)
    for name in files:
        print(name)


if __name__ == "__main__":
    main()
