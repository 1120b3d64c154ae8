"""Source-level answers at a stop of a running program through XQ from python3, on XQ-sim serving
the simulated board (its FPU core profile) running the scene fixture (testing/expr_fixtures/
scene_fixture.c with scene_shapes.c: o32 in both byte orders, DWARF 4 and 5, -O0 and -O2, each
byte order in both FPU register modes), against gdb-multiarch on qemu-user running the Linux
build of the same code, stopped at the same line:
- a breakpoint by file:line stops the board's core at the address gdb's `break` gives the line
  of the board's ELF;
- FrameLocals(0) and FrameArguments(0) name gdb's `info locals` and `info args` in its order,
  each with the type text of gdb's `whatis`, typedef names kept (blanks dropped);
- each row of ROWS evaluated by FrameEvaluateSymbol at frame 0 has gdb's `whatis` type and the
  value gdb prints (an integer exactly, a float as its 32 bits, a double exactly); a
  row that gdb prints as optimised out, or refuses, is refused. Rows of addresses or aggregates,
  which differ between the two builds, compare their types only; sizeof rows compare the value,
  and their type is int, the evaluator's type of sizeof, where gdb says unsigned long.
- gdb's own limit: on qemu-user an o32 program's floating-point registers reach gdb as 32 bits,
  so with 64-bit FPU registers (-mfp64) gdb prints a double held in one of them from its low word
  alone. There the double row is checked to be the value the source computes from the parameter
  gdb prints, and gdb's number to be our double's low 32 bits.
"""
import os
import re
import struct
import subprocess
import sys
import unittest

import XQscript
from program_environment import program_environment
from xq_bit_field_board_test import run_gdb
from xq_breakpoint_condition_board_test import free_port
from xq_expression_table_board_test import gdb_number, value_of
from xq_sim_fixture import (build_directory, core_address, elf_symbols, halts, marker_line,
                            on_halted_board)

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import scene_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
SOURCE = os.path.basename(scene_fixture_paths.SOURCE)
GDB_BREAK = re.compile(r"Breakpoint \d+ at (0x[0-9a-f]+): file ")
LOCAL_LINE = re.compile(r"^(\w+) = ")
# The text, and what is compared: "value" (type and value), "type" (the type alone: an address or
# an aggregate, whose value differs between the builds) or "sizeof" (the value; its type is int).
ROWS = [
    ("mask", "value"),                    # a local of a typedef of unsigned int
    ("total", "value"),                   # of a typedef of long long
    ("step", "value"),                    # of a typedef of signed char; at -O2 a stack value
    ("bb.lo.x", "value"),                 # a typedef member, a register piece at -O2
    ("bb.hi.y", "value"),
    ("&mask", "type"),                    # a pointer to a typedef
    ("*m", "type"),                       # a const structure through a pointer
    ("m->kind", "value"),                 # a typedef member through the pointer
    ("g_status", "value"),                # defined in the other unit, not declared in this one
    ("g_shapes[idx[1]].kind", "value"),   # declared in this unit, defined in the other
    ("g_shapes[idx[1]].flags", "value"),
    ("s_area_cache[1]", "value"),         # an element of an array of a typedef
    ("&s_area_cache[1]", "type"),
    ("g_area", "type"),                   # a typedef of a function pointer, defined elsewhere
    ("scale", "value"),                   # floating parameters
    ("offset", "value"),
    ("weighed", "value"),                 # a double, in FPU registers at -O2 (FPU_DOUBLE)
    ("half", "value"),                    # a float, in an FPU register at -O2
    ("sizeof(*m)", "sizeof"),             # sizeof of a variable without a location at -O2
    ("sizeof(s_area_cache)", "sizeof"),
    ("sizeof idx / sizeof idx[0]", "sizeof"),
]

# The double kept in an FPU register at -O2, and what the source makes of the parameter offset.
FPU_DOUBLE = "weighed"


def weighed(offset):
    return offset * 1099511627776.0 + 0.25


def type_text(answer):
    """gdb's `whatis` answer without its blanks; None without one."""
    found = re.search(r"type = (.*)", answer)
    return re.sub(r"\s+", "", found.group(1)) if found else None


def gdb_on_qemu(linux, location, commands):
    """gdb's answers to the commands on qemu-user running the Linux program, stopped at the
    location."""
    port = free_port()
    emulator = "qemu-mips" if "_be_" in linux else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        return run_gdb(["-ex", "file " + linux, "-ex", "target remote 127.0.0.1:%d" % port,
                        "-ex", "break " + location, "-ex", "continue"], commands)
    finally:
        qemu.kill()
        qemu.wait()


def run_to_location(test, xq, elf, symbols, location):
    """Loads the board ELF's symbols, starts its core at _start and runs it to a breakpoint at
    the location."""
    xq.LoadProgramFileEx(elf, True, SYMBOLS)
    xq.WriteRegister("pc", core_address(symbols["_start"][0]))
    made = xq.CreateBreakpoint(SOFTWARE, location)
    test.assertEqual(xq.GetLastBreakpointError(made), "")
    xq.Run()
    test.assertTrue(halts(xq))


def check_rows(test, xq, name, rows, answers, compare):
    """Each row (text, compared) of rows evaluated at frame 0, against gdb's whatis and print
    answers (two a row), in a subtest of its own. gdb has no value (optimised out, or no address
    of a register): XQ refuses it too. A sizeof row has gdb's value and the type int. Any other
    has the type text of gdb's whatis (blanks dropped), and compare(text, compared, printed,
    type text, value) checks its value."""
    for index, (text, compared) in enumerate(rows):
        typed, printed = answers[2 * index:2 * index + 2]
        with test.subTest(fixture=name, row=text, gdb=printed.strip()):
            if compared != "sizeof" and ("optimized out" in printed or value_of(printed) is None):
                with test.assertRaises(XQscript.Error):
                    xq.FrameEvaluateSymbol(0, text)
                continue
            description, ours = xq.FrameEvaluateSymbol(0, text)
            ours_type = re.sub(r"\s+", "", description[0])
            if compared == "sizeof":
                test.assertEqual(ours_type, "int")
                test.assertEqual(ours, gdb_number(printed))
                continue
            test.assertEqual(ours_type, type_text(typed))
            compare(text, compared, printed, ours_type, ours)


def same_value(ours, printed, type_name):
    """Whether XQ's value is gdb's printed one: a float by its 32 bits, a double or an integer
    exactly."""
    expected = gdb_number(printed)
    if expected is None:
        return False
    if type_name == "float":
        return struct.pack("<f", ours) == struct.pack("<f", float(expected))
    if isinstance(expected, float) or isinstance(ours, float):
        return float(ours) == float(expected)
    return ours == expected


class XQSourceAnswersBoardTest(unittest.TestCase):
    def check_fixture(self, name, order, optimisation, fp, elf, linux):
        location = "%s:%d" % (SOURCE, marker_line(scene_fixture_paths.SOURCE, "stop"))
        broken = run_gdb(["-ex", "file " + elf], ["break " + location])[0]
        found = GDB_BREAK.search(broken)
        self.assertIsNotNone(found, broken)
        stop = int(found.group(1), 16)
        names = [LOCAL_LINE.match(line).group(1)
                 for line in gdb_on_qemu(linux, location, ["info locals"])[0].splitlines()
                 if LOCAL_LINE.match(line)]
        parameters = ["a", "b", "scale", "offset"]
        self.assertIn("weighed", names)
        commands = ["whatis " + text for text in names + parameters]
        for text, _ in ROWS:
            commands += ["whatis " + text, "print " + text]
        answers = gdb_on_qemu(linux, location, commands)
        whatis = [type_text(answer) for answer in answers[:len(names) + len(parameters)]]
        rows = answers[len(names) + len(parameters):]
        symbols = elf_symbols(elf)

        def check(xq, _):
            run_to_location(self, xq, elf, symbols, location)
            self.assertEqual(xq.ReadRegister("pc"), stop)
            with self.subTest(fixture=name, frame="locals and arguments"):
                listed = [(entry[1], re.sub(r"\s+", "", entry[0]))
                          for entry in xq.FrameLocals(0)]
                self.assertEqual(listed, list(zip(names, whatis[:len(names)])))
                arguments = [(entry[1], re.sub(r"\s+", "", entry[0]))
                             for entry in xq.FrameArguments(0)]
                self.assertEqual(arguments, list(zip(parameters, whatis[len(names):])))
            check_rows(self, xq, name, ROWS, rows, compare)

        def compare(text, compared, printed, ours_type, ours):
            if text == FPU_DOUBLE and optimisation == "O2" and fp == 64:
                offset = gdb_number(rows[2 * ROWS.index(("offset", "value")) + 1])
                self.assertEqual(ours, weighed(offset))
                # With 64-bit FPU registers, gdb on qemu-user prints this double with the bits of
                # its low word and zeros above (it does not assemble the register pair as the
                # board's 64-bit register holds it): that word is compared; the whole value is
                # checked against the program's own arithmetic above.
                low = struct.unpack("<Q", struct.pack("<d", ours))[0] & 0xFFFFFFFF
                self.assertEqual(struct.pack("<d", gdb_number(printed)), struct.pack("<Q", low))
            elif compared == "value":
                self.assertTrue(same_value(ours, printed, ours_type), "ours %r" % (ours,))
        on_halted_board("big" if order == "be" else "little", "mips32", elf, check,
                        ["ram=65536", "profile=24Kf"])

    def test_every_fixture_answers_as_gdb_on_qemu(self):
        self.assertEqual(len(scene_fixture_paths.FIXTURES), 8)
        for name, order, _, optimisation, fp, elf, linux in scene_fixture_paths.FIXTURES:
            with self.subTest(fixture=name):
                self.check_fixture(name, order, optimisation, fp, elf, linux)


if __name__ == "__main__":
    unittest.main()
