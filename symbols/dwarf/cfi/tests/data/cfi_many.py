#!/usr/bin/env python3
"""Writes a C unit of many small functions whose frames differ (leaves, saved registers, locals
in memory, calls), for the call-frame tests that need more FDEs than the tables' cache holds and
for the benchmark's large program.

Usage: cfi_many.py <output .c> <number of functions>
"""
import sys


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    lines = ["volatile int cfi_many_sink;", ""]
    for i in range(count):
        shape = i % 4
        name = "cfi_many_%d" % i
        callee = "cfi_many_%d" % (i - 1) if i > 0 else None
        lines.append("__attribute__((noinline)) int %s(int n) {" % name)
        if shape == 0 or callee is None:
            lines.append("    return n * %d + cfi_many_sink;" % (i + 3))
        elif shape == 1:
            lines.append("    return %s(n + %d) + n;" % (callee, i))
        elif shape == 2:
            lines.append("    volatile int keep[%d];" % (2 + i % 7))
            lines.append("    keep[0] = n;")
            lines.append("    int a = %s(n) * 3, b = %s(a) ^ n;" % (callee, callee))
            lines.append("    return keep[0] + a + b;")
        else:
            lines.append("    int a = n + 1, b = n * 2, c = n - 3, d = n ^ 4;")
            lines.append("    for (int k = 0; k < n; ++k) {")
            lines.append("        a += %s(b); b += %s(c); c += %s(d); d += %s(a);" %
                         (callee, callee, callee, callee))
            lines.append("    }")
            lines.append("    return a + b + c + d;")
        lines.append("}")
        lines.append("")
    lines.append("void _start(void) {")
    lines.append("    cfi_many_sink = cfi_many_%d(cfi_many_sink);" % (count - 1))
    lines.append("    for (;;)")
    lines.append("        ;")
    lines.append("}")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
