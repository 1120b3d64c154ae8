"""Bit fields of a structure kept in registers, read through XQ from python3 on XQ-sim serving
the simulated board running the bit-piece fixture (testing/expr_fixtures/bit_piece_fixture.c,
-O2, big-endian with DWARF 4 and little-endian with DWARF 5):
- llvm-dwarfdump-14 shows that the compiler describes the structure with DW_OP_bit_piece of
  registers, one range holding every field in a register of its own;
- at the start of each range of the structure's location list, every field that gdb-multiarch
  prints on qemu-user (running the same program, stopped at the same range) reads through
  XQ.EvaluateSymbol as gdb prints it, signed and unsigned fields alike; the range with all four
  fields in registers reads every one of them, and the whole structure reads as the integer of
  its bytes in the target's order, the bytes as gdb dumps the value ("dump binary value").
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_bit_field_board_test import printed_number, run_gdb
from xq_breakpoint_condition_board_test import free_port
from xq_sim_fixture import SimulatedBoard, build_directory, core_address, elf_symbols, halts

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import bit_piece_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
FIELDS = ("mode", "level", "count", "delta")
# What the fixture stores (its source says so): gdb and XQ agree on these in the range that
# holds all four fields.
STORED = {"mode": 5, "level": -3, "count": 0xABC, "delta": -1930}
RANGE = re.compile(r"\[(0x[0-9a-f]+), (0x[0-9a-f]+)\): (.*)")


def location_ranges(elf):
    """[(start, end, expression text)] of the location list of work()'s structure s."""
    dump = subprocess.run([bit_piece_fixture_paths.DWARFDUMP, "--name=s", elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    return [(int(m.group(1), 16), int(m.group(2), 16), m.group(3).rstrip(")"))
            for m in RANGE.finditer(dump)]


def register_bit_pieces(expression):
    """How many pieces of the expression are DW_OP_bit_piece of a register."""
    return len(re.findall(r"DW_OP_reg\d+ \w+, DW_OP_bit_piece", expression))


def on_qemu(linux, order, starts):
    """At each start address, in order: each field as gdb prints it (None: optimized out), and
    the whole structure's bytes as gdb dumps them (None when gdb cannot)."""
    port = free_port()
    emulator = "qemu-mips" if order == "be" else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    with tempfile.TemporaryDirectory() as scratch:
        dumps = [os.path.join(scratch, "s%d" % k) for k in range(len(starts))]
        try:
            commands = ["break *0x%x" % start for start in starts]
            for dump in dumps:
                commands.append("continue")
                commands += ["print s.%s" % field for field in FIELDS]
                commands.append("dump binary value %s s" % dump)
            answers = run_gdb(["-ex", "file " + linux,
                               "-ex", "target remote 127.0.0.1:%d" % port], commands)
        finally:
            qemu.kill()
            qemu.wait()
        printed = answers[len(starts):]
        step = 2 + len(FIELDS)
        fields = [dict(zip(FIELDS, (printed_number(a)
                                    for a in printed[k * step + 1:k * step + 1 + len(FIELDS)])))
                  for k in range(len(starts))]
        wholes = []
        for dump in dumps:
            if os.path.exists(dump):
                with open(dump, "rb") as image:
                    wholes.append(image.read())
            else:
                wholes.append(None)
    return list(zip(fields, wholes))


class XQBitPieceBoardTest(unittest.TestCase):
    def on_board(self, order, elf, starts):
        """Each field and the whole structure as XQ reads them at each start address, the core
        run from the entry."""
        symbols = elf_symbols(elf)
        board = SimulatedBoard(endian="big" if order == "be" else "little")
        board.elf = elf
        read = []
        with board:
            xq = XQscript.CreateXQ()
            xq.Disconnect()
            xq.EnableAllMemory(board.identifier)
            xq.AddTarget(board.identifier)
            try:
                xq.Stop()
                xq.LoadProgramFileEx(elf, True, SYMBOLS)
                xq.WriteRegister("pc", core_address(symbols["_start"][0]))
                for start in starts:
                    made = xq.CreateBreakpoint(SOFTWARE, "0x%x" % start)
                    self.assertEqual(xq.GetLastBreakpointError(made), "")
                for start in starts:
                    xq.Run()
                    self.assertTrue(halts(xq, 120), "0x%x" % start)
                    # The MIPS32 core's PC is 32 bits wide.
                    self.assertEqual(xq.ReadRegister("pc"), start)
                    read.append(({field: xq.EvaluateSymbol("s." + field) for field in FIELDS},
                                 xq.EvaluateSymbol("s")))
                xq.ClearAllBreakpoints()
            finally:
                xq.Disconnect()
        return read

    def test_fields_in_registers_read_as_gdb_prints_them(self):
        self.assertEqual(len(bit_piece_fixture_paths.FIXTURES), 2)
        for name, order, dwarf, elf, linux in bit_piece_fixture_paths.FIXTURES:
            board_ranges = [r for r in location_ranges(elf) if register_bit_pieces(r[2]) > 0]
            linux_ranges = [r for r in location_ranges(linux) if register_bit_pieces(r[2]) > 0]
            # The board build and the Linux build have the same code, so the same ranges.
            self.assertEqual([r[2] for r in board_ranges], [r[2] for r in linux_ranges], name)
            self.assertIn(len(FIELDS), [register_bit_pieces(r[2]) for r in board_ranges], name)
            printed = on_qemu(linux, order, [r[0] for r in linux_ranges])
            read = self.on_board(order, elf, [r[0] for r in board_ranges])
            for (start, _, expression), (by_gdb, dumped), (by_xq, whole) in zip(
                    board_ranges, printed, read):
                shown = {field: value for field, value in by_gdb.items() if value is not None}
                with self.subTest(fixture=name, range="0x%x" % start, expression=expression):
                    self.assertTrue(shown)
                    if register_bit_pieces(expression) == len(FIELDS):
                        self.assertEqual(shown, STORED)
                        self.assertEqual(len(dumped), 4)
                        self.assertEqual("0x%08x" % whole, "0x%08x" % int.from_bytes(
                            dumped, "big" if order == "be" else "little"))
                    self.assertEqual({field: by_xq[field] for field in shown}, shown)

if __name__ == "__main__":
    unittest.main()
