"""Bit fields read and assigned through XQ from python3, on XQ-sim serving the simulated board
running the bit-field fixture (testing/expr_fixtures/bit_field_fixture.c), in both byte orders
and DWARF 2 to 5 (DW_AT_bit_offset and DW_AT_data_bit_offset):
- every field, signed and unsigned of widths 1 to 31, straddling bytes and (in the packed
  structure) storage units, reads through XQ.EvaluateSymbol as gdb-multiarch prints it from the
  program file;
- every field is assigned through XQ.FrameAssignSymbol (no last write: a bit field is not a plain
  memory write) with values that set the top bit, clear it, and overflow the width; the board's
  RAM written as an ELF core then prints, under gdb, the values gdb's `set var` stores on
  qemu-user running the same program, and the structures' bytes equal qemu's (x/Nxb);
- neighbouring fields keep their values.
"""
import os
import re
import subprocess
import sys
import unittest

from program_environment import program_environment
from xq_breakpoint_condition_board_test import free_port
from xq_sim_fixture import build_directory
import xq_expression_table_board_test as table

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import bit_field_fixture_paths  # noqa: E402

SYMBOLS = 0x2
STRUCTURES = {"g_widths_a": "widths_a", "g_widths_b": "widths_b", "g_straddle": "straddle"}


def fields():
    """[(variable, field, width, signed)] of the fixture's structures, from its source."""
    found = []
    current = None
    with open(bit_field_fixture_paths.SOURCE) as source:
        for line in source:
            opened = re.match(r"struct (?:__attribute__\(\(packed\)\) )?(\w+) \{", line)
            if opened:
                current = next(v for v, s in STRUCTURES.items() if s == opened.group(1))
                continue
            member = re.match(r"\s+(signed|unsigned) (?:int|short|char) (\w+) : (\d+);", line)
            if member and current:
                found.append((current, member.group(2), int(member.group(3)),
                              member.group(1) == "signed"))
            if line.startswith("};"):
                current = None
    return found


def new_values(width, signed, turn):
    """The source text assigned to a field, and the value it then holds (gdb's truncation to
    the width, sign-extended for a signed field)."""
    top = 1 << (width - 1)
    # The third overflows the width (a signed one only where the declared int still holds it).
    overflow = (1 << width) + 1 if not signed or width < 30 else top - 2
    candidates = [top, top - 1, overflow, 0x5a5a5a5a & ((1 << width) - 1)]
    number = candidates[turn % len(candidates)]
    held = number & ((1 << width) - 1)
    if signed and held & top:
        held -= 1 << width
    if signed and number >= top and number < (1 << width):
        # A signed field takes its negative values as negative numbers.
        number -= 1 << width
    return str(number), held


def run_gdb(arguments, commands, timeout=300):
    command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
               "set confirm off"] + arguments
    for text in commands:
        command += ["-ex", "echo @@\\n", "-ex", text]
    command += ["-ex", "echo @@\\n"]
    output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=program_environment(), timeout=timeout).stdout
    return output.split("@@\n")[1:len(commands) + 1]


def printed_number(answer):
    found = re.search(r"\$\d+ = (-?\d+)", answer)
    return int(found.group(1)) if found else None


def dumped_bytes(answer):
    return bytes(int(b, 16) for b in re.findall(r"\b0x([0-9a-f]{2})\b", answer.split(":", 1)[-1]))


class XQBitFieldBoardTest(table.XQExpressionTableBoardTest):
    # The table's own tests run in their module; this class uses its board and core steps.
    test_a_breakpoint_by_function_name_stops_at_nms_address = None
    test_every_fixture_matches_gdb_on_the_boards_core = None

    def setUp(self):
        super().setUp()
        self.fields = fields()

    def sizes(self, elf):
        answers = run_gdb(["-ex", "file " + elf],
                          ["print sizeof(%s)" % variable for variable in STRUCTURES])
        return {variable: printed_number(answer)
                for variable, answer in zip(STRUCTURES, answers)}

    def assignments(self, dwarf):
        made = []
        for turn, (variable, field, width, signed) in enumerate(self.fields):
            text, held = new_values(width, signed, turn + dwarf)
            made.append(("%s.%s" % (variable, field), text, held))
        return made

    def on_qemu(self, linux, assignments, sizes):
        """gdb's `set var` of each assignment on qemu-user, then each field printed and each
        structure's bytes."""
        port = free_port()
        emulator = "qemu-mips" if "_be_" in linux else "qemu-mipsel"
        qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=program_environment())
        try:
            commands = ["set var %s = %s" % (name, text) for name, text, _ in assignments]
            commands += ["print %s" % name for name, _, _ in assignments]
            commands += ["x/%dxb &%s" % (sizes[v], v) for v in STRUCTURES]
            answers = run_gdb(["-ex", "file " + linux, "-ex",
                               "target remote 127.0.0.1:%d" % port], commands)
        finally:
            qemu.kill()
            qemu.wait()
        count = len(assignments)
        printed = [printed_number(a) for a in answers[count:2 * count]]
        structures = {v: dumped_bytes(a) for v, a in zip(STRUCTURES, answers[2 * count:])}
        return printed, structures

    def check_fixture(self, name, order, dwarf, elf, linux):
        sizes = self.sizes(elf)
        initial = [printed_number(a) for a in run_gdb(
            ["-ex", "file " + elf], ["print %s.%s" % (v, f) for v, f, _, _ in self.fields])]
        assignments = self.assignments(dwarf)
        gdb_printed, gdb_bytes = self.on_qemu(linux, assignments, sizes)
        cores = []

        def check(xq):
            xq.Stop()
            xq.LoadProgramFileEx(elf, True, SYMBOLS)
            for (variable, field, width, signed), expected in zip(self.fields, initial):
                with self.subTest(fixture=name, read="%s.%s" % (variable, field)):
                    self.assertEqual(xq.EvaluateSymbol("%s.%s" % (variable, field)), expected)
            # Frame 0 of a running core is no frame at all (a halted one needs the call stack,
            # which the board's core does not build).
            self.assertTrue(xq.Run())
            for (text_name, text, held), gdb_value in zip(assignments, gdb_printed):
                with self.subTest(fixture=name, assign=text_name, source=text):
                    self.assertEqual(xq.FrameAssignSymbol(0, text_name, text), ["", ""])
                    self.assertEqual(gdb_value, held)
            xq.Stop()
            self.assertTrue(self.halts(xq))
            for (text_name, _, held) in assignments:
                with self.subTest(fixture=name, reread=text_name):
                    self.assertEqual(xq.EvaluateSymbol(text_name), held)
            for variable in STRUCTURES:
                with self.subTest(fixture=name, bytes=variable):
                    address = xq.EvaluateSymbol("&" + variable)
                    self.assertEqual(bytes(xq.ReadMemoryBlock(address, sizes[variable], 0)),
                                     gdb_bytes[variable])
            cores.append(self.write_core(xq, elf)[0])
        self.on_board(order, elf, check)
        core = cores[0]
        on_core = [printed_number(a) for a in run_gdb(
            ["-ex", "file " + elf, "-ex", "core-file " + core],
            ["print %s" % text_name for text_name, _, _ in assignments])]
        self.assertEqual(on_core, [held for _, _, held in assignments], name)

    def test_fields_match_gdb_in_every_byte_order_and_dwarf_version(self):
        self.assertEqual(len(bit_field_fixture_paths.FIXTURES), 8)
        self.assertGreaterEqual(len(self.fields), 60)
        for name, order, dwarf, elf, linux in bit_field_fixture_paths.FIXTURES:
            self.check_fixture(name, order, dwarf, elf, linux)


if __name__ == "__main__":
    unittest.main()
