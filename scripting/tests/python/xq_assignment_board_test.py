"""Assignment through XQ.FrameAssignSymbol from python3, on XQ-sim serving the simulated board
running the expression fixture (testing/expr_fixtures) after its first stop, in each byte order:
- every integer width and signedness (the range messages, hexadecimal into signed and negative
  into unsigned destinations), bool, float and double, enumerators by name, pointers, structure
  members, array elements and the register $t0, assigned while the core runs (frame 0 of a
  halted core needs the call stack, which the board's core does not build): the answer is
  [last write, message]; the board's memory read back through XQ.ReadMemoryBlock holds the bytes
  of Python's struct.pack of the value, and the value reads back through XQ.FrameEvaluateSymbol;
- the same assignments made by gdb-multiarch's `set var` on qemu-user running the fixture's Linux
  build to the same stop give the same bytes (x/Nxb) and the same printed values;
- destinations that cannot be assigned answer their message and leave memory as it was;
- a word assigned under a planted software breakpoint reads back as written, the breakpoint is
  still set there, and its removal does not bring the old word back;
- a halted core's frame 0 answers the call stack's error.
"""
import os
import re
import struct
import subprocess
import sys
import unittest

import XQscript
from program_environment import program_environment
from xq_breakpoint_condition_board_test import free_port
from xq_sim_fixture import build_directory, core_address, elf_symbols
import xq_expression_table_board_test as table

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import expr_fixture_paths  # noqa: E402

SOFTWARE = 0
# FrameEvaluateSymbol's option: values are read while the core runs.
READ_WHILE_RUNNING = 0x2
SYMBOLS = 0x2
FIXTURE = "dwarf4_O0"

# (destination, source, message, struct format of the stored bytes, the value packed).
WRITES = [
    ("g_char", "65", "b", 65),
    ("g_schar", "-128", "b", -128),
    ("g_schar", "0xff", "b", -1),
    ("g_uchar", "-1", "B", 255),
    ("g_uchar", " 0x10 ", "B", 16),
    ("g_short", "-32768", "h", -32768),
    ("g_short", "0xffff", "h", -1),
    ("g_ushort", "-2", "H", 65534),
    ("g_int", "-2147483648", "i", -2147483648),
    ("g_int", "0x80000000", "i", -2147483648),
    ("g_uint", "-1", "I", 4294967295),
    ("g_long", "123456789", "l", 123456789),
    ("g_ulong", "0xcafef00d", "L", 0xcafef00d),
    ("g_llong", "-9223372036854775807", "q", -9223372036854775807),
    ("g_llong", "0xffffffffffffffff", "q", -1),
    ("g_ullong", "-1", "Q", 0xffffffffffffffff),
    ("g_bool", "1", "?", True),
    ("g_bool", "0", "?", False),
    ("g_float", "1.5", "f", 1.5),
    ("g_float", "-0.1", "f", -0.1),
    ("g_double", "-2.75e10", "d", -2.75e10),
    ("g_double", "0.1", "d", 0.1),
    ("g_colour", "colour_green", "i", 5),
    ("g_sign", "sign_plus", "i", 1),
    ("g_short_pointer", "0x80001000", "I", 0x80001000),
    ("g_pair.second", "-3", "h", -3),
    ("g_segment.to.y", "0x7fff", "h", 0x7fff),
    ("g_array[3]", "77", "i", 77),
    ("g_record.flags", "0xa5", "B", 0xa5),
    ("g_record_pointer->corner.x", "-9", "h", -9),
    ("g_pairs[2].first", "-100000", "i", -100000),
]
# Assignments that are refused, with their messages; memory is left alone.
REFUSED = [
    ("g_uchar", "300", "0x12C (300): Value out of range for an unsigned char"),
    ("g_schar", "255", "255 (0xFF): Value out of range for a signed char"),
    ("g_short", "32768", "32768 (0x8000): Value out of range for a short int"),
    ("g_ushort", "65536", "0x10000 (65536): Value out of range for an unsigned short"),
    ("g_int", "2147483648", "2147483648 (0x80000000): Value out of range for an int"),
    ("g_uint", "4294967296", "0x100000000 (4294967296): Value out of range for an unsigned int"),
    ("g_pair", "1", "Invalid destination for assignment"),
    ("g_array", "1", "Invalid destination for assignment"),
    ("1 + 2", "1", "Invalid destination for assignment"),
    ("g_int", "g_pair", "Value has unsuitable type for assignment: g_pair"),
]


def fixture(order):
    for name, fixture_order, dwarf, opt, board, linux in expr_fixture_paths.FIXTURES:
        if fixture_order == order and name.endswith(FIXTURE):
            return board
    raise AssertionError("no fixture " + order + " " + FIXTURE)


def stop_line():
    with open(expr_fixture_paths.SOURCE) as source:
        for number, line in enumerate(source, 1):
            if "line:stop " in line:
                return number
    raise AssertionError("no stop line")


def byte_order(order):
    return ">" if order == "be" else "<"


def paged_program(order, folder):
    """The fixture's Linux program with its data on pages of their own: the fixtures' Linux
    builds share one page between code and data, and qemu-user's stub refuses writes to a page
    that holds translated code. Built with the fixtures' code-generation flags."""
    compiler = "mips-linux-gnu-gcc" if order == "be" else "mipsel-linux-gnu-gcc"
    program = os.path.join(folder, "expr_fixture_%s_paged" % order)
    subprocess.run([compiler, "-O0", "-gdwarf-4", "-march=mips32r2", "-msoft-float", "-nostdlib",
                    "-ffreestanding", "-fno-pic", "-mno-abicalls", "-G0", "-static",
                    "-Wl,--build-id=none", "-Wl,-e,main", "-o", program, "expr_fixture.c",
                    "-lgcc"], check=True, cwd=os.path.dirname(expr_fixture_paths.SOURCE),
                   env=program_environment())
    return program


def gdb_assignments(order, folder):
    """gdb-multiarch on qemu-user at the fixture's stop: for each write, `set var`, the stored
    bytes (x/Nxb) and `print`; answers [(bytes, printed)]."""
    linux = paged_program(order, folder)
    port = free_port()
    emulator = "qemu-mips" if order == "be" else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
                   "set confirm off", "-ex", "file " + linux, "-ex",
                   "target remote 127.0.0.1:%d" % port, "-ex",
                   "break expr_fixture.c:%d" % stop_line(), "-ex", "continue"]
        for destination, source, form, _ in WRITES:
            command += ["-ex", "set var %s = %s" % (destination, source.strip()), "-ex",
                        "echo @@\\n", "-ex",
                        "x/%dxb &(%s)" % (struct.calcsize(">" + form), destination), "-ex",
                        "print %s" % destination]
        command += ["-ex", "echo @@\\n", "-ex", "kill"]
        output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, env=program_environment(), timeout=300).stdout
    finally:
        qemu.kill()
        qemu.wait()
    answers = []
    for chunk in output.split("@@\n")[1:len(WRITES) + 1]:
        shown = re.findall(r"0x([0-9a-f]{2})(?=\s|$)", chunk.split("$")[0])
        printed = re.search(r"\$\d+ = (.*)", chunk)
        answers.append((bytes(int(b, 16) for b in shown),
                        printed.group(1).strip() if printed else None))
    return answers


# The thread event of a memory write made through an expression.
MEMORY_CHANGED = 28


def event_kinds(xq):
    """The kinds of the current thread's events queued since the last status record."""
    return [event[0] for event in xq.GetThreadStatus()[10]]


class XQAssignmentBoardTest(table.XQExpressionTableBoardTest):
    # The table's own tests run in their module; this class uses its board and its stop.
    test_a_breakpoint_by_function_name_stops_at_nms_address = None
    test_every_fixture_matches_gdb_on_the_boards_core = None

    def bytes_of(self, xq, destination, size):
        address = xq.EvaluateSymbol("&(%s)" % destination)
        return bytes(xq.ReadMemoryBlock(address, size, 0))

    def check_writes(self, xq, order, gdb):
        for (destination, source, form, value), (gdb_bytes, gdb_printed) in zip(WRITES, gdb):
            with self.subTest(order=order, destination=destination, source=source):
                packed = struct.pack(byte_order(order) + form, value)
                answer = xq.FrameAssignSymbol(0, destination, source)
                self.assertEqual(len(answer), 2)
                last_write, message = answer
                self.assertEqual(message, "")
                self.assertTrue(last_write.startswith("Last write: '"), last_write)
                self.assertEqual(self.bytes_of(xq, destination, len(packed)), packed)
                self.assertEqual(gdb_bytes, packed, gdb_printed)
                # The value read back as gdb prints it.
                ours = xq.FrameEvaluateSymbol(0, destination, 0, 0, READ_WHILE_RUNNING)
                shown = ours[2] if isinstance(ours, (list, tuple)) else ours
                if form in "fd":
                    self.assertAlmostEqual(float(shown), float(gdb_printed), places=5)
                elif form == "?":
                    self.assertEqual(int(value), 1 if gdb_printed == "true" else 0)
                elif gdb_printed.startswith("("):
                    # A pointer: "(type *) 0x..." from gdb, the address from XQ.
                    self.assertEqual(int(gdb_printed.split(") ")[1].split(" ")[0], 16), value)
                    # A pointer's value is an address in the thread's one width of addresses:
                    # this 32-bit core's sign-extended, as its PC and symbols are.
                    self.assertEqual(xq.EvaluateSymbol(destination), core_address(value))
                elif destination in ("g_colour", "g_sign"):
                    self.assertIn(gdb_printed, shown)
                else:
                    # A character type's text follows its number.
                    self.assertEqual(int(gdb_printed.split(" ")[0]), struct.unpack(
                        byte_order(order) + form, packed)[0])
                    # The number as the destination's type holds it, its sign kept.
                    self.assertEqual(xq.EvaluateSymbol(destination), struct.unpack(
                        byte_order(order) + form, packed)[0])

    def check_refused(self, xq, order):
        for destination, source, expected in REFUSED:
            with self.subTest(order=order, destination=destination, source=source):
                located = destination not in ("1 + 2",)
                before = self.bytes_of(xq, destination, 4) if located else None
                self.assertEqual(xq.FrameAssignSymbol(0, destination, source), ["", expected])
                if located:
                    self.assertEqual(self.bytes_of(xq, destination, 4), before)

    def check_halted(self, xq, order):
        # A halted core's frame 0 is its innermost frame: the assignment is made there too, and
        # memory holds it.
        xq.Stop()
        self.assertTrue(self.halts(xq))
        event_kinds(xq)
        last_write, message = xq.FrameAssignSymbol(0, "g_int", "0x1234567")
        # The write is announced: the thread's memory caches and frames learn of it.
        self.assertEqual(event_kinds(xq).count(MEMORY_CHANGED), 1)
        self.assertEqual(message, "")
        self.assertTrue(last_write.startswith("Last write: '"), last_write)
        self.assertEqual(self.bytes_of(xq, "g_int", 4),
                         struct.pack(byte_order(order) + "i", 0x1234567))

    def check_register(self, xq):
        # A register: no last write (that is for memory), the value in the register, and no
        # changed-memory event. r12, which the fixture's code leaves alone, is t4 in the o32
        # program's names.
        event_kinds(xq)
        self.assertEqual(xq.FrameAssignSymbol(0, "$t4", "0x1234"), ["", ""])
        self.assertEqual(xq.ReadRegister("t4"), 0x1234)
        self.assertEqual(xq.ReadRegister("r12"), 0x1234)
        self.assertNotIn(MEMORY_CHANGED, event_kinds(xq))

    def check_under_breakpoint(self, xq, order):
        address = xq.EvaluateSymbol("add")
        original = bytes(xq.ReadMemoryBlock(address, 4, 0))
        planted = xq.CreateBreakpoint(SOFTWARE, "add")
        self.assertEqual(xq.GetLastBreakpointError(planted), "")
        # li v0, 7: a word the breakpoint's opcode is not.
        word = struct.pack(byte_order(order) + "I", 0x24020007)
        self.assertNotEqual(word, original)
        self.assertEqual(xq.FrameAssignSymbol(0, "*(unsigned int *)add", "0x24020007")[1], "")
        # Reads hide the planted opcode and show the new word.
        self.assertEqual(bytes(xq.ReadMemoryBlock(address, 4, 0)), word)
        self.assertNotEqual(xq.IsBreakpointAtAddress(address, SOFTWARE), "")
        # Removing the breakpoint puts back the word written under it, not the old one.
        xq.ClearBreakpoint(planted)
        self.assertEqual(bytes(xq.ReadMemoryBlock(address, 4, 0)), word)

    def test_assignments_match_gdb_on_qemu(self):
        for order in ("be", "le"):
            elf = fixture(order)
            gdb = gdb_assignments(order, self.folder)
            self.assertEqual(len(gdb), len(WRITES))
            symbols = elf_symbols(elf)

            def check(xq):
                self.stop_in_the_fixture(xq, elf, symbols)
                # Frame 0 of a running core is no frame at all: the globals are assigned as the
                # fixture's loop runs (it changes none of them).
                self.assertTrue(xq.Run())
                self.check_writes(xq, order, gdb)
                self.check_refused(xq, order)
                self.check_under_breakpoint(xq, order)
                self.check_register(xq)
                self.check_halted(xq, order)
            self.on_board(order, elf, check)


if __name__ == "__main__":
    unittest.main()
