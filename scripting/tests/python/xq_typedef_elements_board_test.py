"""The type of an element through XQ from python3, at a stop of a running program: an element of
an array whose elements are declared with a typedef name, and the target of a pointer to a
typedef'd type, keep that name, as gdb's whatis gives it, and read the value gdb prints. On
XQ-sim serving the simulated board running the typedef-elements fixture (testing/expr_fixtures/
typedef_elements_fixture.c: o32 in both byte orders, DWARF 2, 4 and 5, -O0 and -O2), against
gdb-multiarch on qemu-user running the Linux build of the same code, stopped at the same line.

Each row of ROWS evaluated by FrameEvaluateSymbol at frame 0 has gdb's `whatis` type (blanks
dropped) and, by what it compares:
- "value": the integer gdb prints, exactly;
- "type": the type alone (an aggregate or an array, which gdb prints as its members, or an
  address that the rows of "address" already cover);
- "address": the address gdb prints as a symbol and an offset ("<pts+4>"), which differs between
  the two builds, is that symbol's address in the board's ELF (nm) plus the offset;
- "sizeof": the value; its type is int, the evaluator's type of sizeof.
A row that gdb prints as optimised out, or refuses, is refused.
"""
import os
import re
import sys
import unittest

from xq_expression_table_board_test import gdb_number
from xq_sim_fixture import build_directory, core_address, elf_symbols, marker_line, on_halted_board
from xq_source_answers_board_test import check_rows, gdb_on_qemu, run_to_location

sys.path.insert(0, os.path.join(build_directory(), "testing", "expr_fixtures"))
import typedef_elements_fixture_paths  # noqa: E402

SOURCE = os.path.basename(typedef_elements_fixture_paths.SOURCE)
# gdb's symbolic form of an address: "<pts+4>", "<pts>".
SYMBOLIC = re.compile(r"<(\w+)(?:\+(\d+))?>")
ROWS = [
    # An element of a typedef'd array in a union in an array of structures.
    ("g_shapes[0].u.raw[0]", "value"),
    ("g_shapes[1].u.raw[7]", "value"),
    ("g_shapes[0].u.raw", "type"),
    ("&g_shapes[0].u.raw[1]", "address"),
    ("g_shapes[1].u.whole", "value"),
    # A typedef'd 64-bit array; arithmetic takes the type it stands for.
    ("s_area_cache[1]", "value"),
    ("s_area_cache[2]", "value"),
    ("&s_area_cache[3]", "address"),
    ("s_area_cache[1] + 1", "value"),
    ("-s_area_cache[0]", "value"),
    # An array of typedef'd structures: elements, members through them, the array as a pointer.
    ("pts[2]", "type"),
    ("pts[2].y", "value"),
    ("*pts", "type"),
    ("*(pts + 1)", "type"),
    ("(pts + 1)->x", "value"),
    ("pts + 1", "address"),
    ("&pts[1]", "address"),
    ("sizeof(pts[0])", "sizeof"),
    # Elements qualified beyond their typedef.
    ("limits[1]", "value"),
    ("ticks[1]", "value"),
    ("&ticks[0]", "address"),
    ("grid[1]", "type"),
    ("grid[1][2]", "value"),
    # Arrays of several dimensions (the compiler writes an array of a typedef'd array as one of
    # two dimensions of the typedef's elements): the last dimension's elements keep the typedef,
    # and so does the type of each dimension.
    ("table", "type"),
    ("table[1]", "type"),
    ("table[1][2]", "value"),
    ("*table[1]", "value"),
    ("&table[1]", "address"),
    ("macs[1]", "type"),
    ("macs[1][5]", "value"),
    ("&macs[1][2]", "address"),
    ("cube[1]", "type"),
    ("cube[1][2]", "type"),
    ("cube[1][2][1]", "value"),
    # Elements of a typedef'd pointer type, and what they point to.
    ("refs[1]", "address"),
    ("*refs[0]", "type"),
    ("refs[0]->y", "value"),
    ("refs[0][0].x", "value"),
    # Pointers to typedef'd types (parameters), subscripted, dereferenced and moved.
    ("p[1]", "type"),
    ("p[1].x", "value"),
    ("*p", "type"),
    ("*(p + 2)", "type"),
    ("(p + 2)->y", "value"),
    ("p + 2", "type"),                  # an address in pts, as "pts + 1" above
    ("cache[n]", "value"),
    ("*(cache + 3)", "value"),
    ("bytes[n]", "value"),
    ("*bytes", "value"),
    ("bytes[2] + 1", "value"),
    ("sizeof bytes[0]", "sizeof"),
]


class XQTypedefElementsBoardTest(unittest.TestCase):
    def check_fixture(self, name, order, elf, linux):
        location = "%s:%d" % (SOURCE, marker_line(typedef_elements_fixture_paths.SOURCE, "stop"))
        commands = []
        for text, _ in ROWS:
            commands += ["whatis " + text, "print " + text]
        answers = gdb_on_qemu(linux, location, commands)
        symbols = elf_symbols(elf)

        def check(xq, _):
            run_to_location(self, xq, elf, symbols, location)
            check_rows(self, xq, name, ROWS, answers, compare)

        def compare(text, compared, printed, ours_type, ours):
            if compared == "value":
                self.assertEqual(ours, gdb_number(printed))
            elif compared == "address":
                found = SYMBOLIC.search(printed)
                self.assertIsNotNone(found, printed)
                self.assertEqual(ours, core_address(symbols[found.group(1)][0] +
                                                    int(found.group(2) or 0)))
        on_halted_board("big" if order == "be" else "little", "mips32", elf, check,
                        ["ram=65536"])

    def test_every_fixture_types_elements_as_gdb_on_qemu(self):
        self.assertEqual(len(typedef_elements_fixture_paths.FIXTURES), 12)
        for name, order, _, _, elf, linux in typedef_elements_fixture_paths.FIXTURES:
            with self.subTest(fixture=name):
                self.check_fixture(name, order, elf, linux)


if __name__ == "__main__":
    unittest.main()
