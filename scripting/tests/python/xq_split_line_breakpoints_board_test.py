"""A breakpoint on a source line that the optimiser spread over several pieces of code, through
XQ from python3 on XQ-sim serving the simulated board running the split-line fixture
(testing/breakpoint_fixtures/split_lines.c at -O2) in both byte orders, beside gdb-multiarch on
qemu-mips -g (qemu-mipsel -g) running the same source built for Linux:
- `break split_lines.c:<line>` on the line of the always-inlined function gives gdb several
  locations; XQ's breakpoint of the same text stops at every one of them in turn as the program
  runs, in the order gdb's `continue` reaches them, round after round of main's loop. The two
  builds lie at other addresses, so a stop is named by its function and its offset there (nm);
- every stop is the one breakpoint's hit, and the core stands where the part is;
- the loop line, which stays in one piece, stops at gdb's single location every time;
- served as a BusBlaster (a probe kind whose cores' EJTAG comparators the thread programs), a
  hardware breakpoint on the inlined line takes one instruction comparator per piece, at gdb's
  locations in the board program (read back by an XQtiny, a second client of the probe), leaves
  the code alone and stops the core at every piece; with fewer comparators free than the line
  has pieces it is refused with the refusal of a hardware breakpoint that finds none, and takes
  none of them.
"""
import os
import re
import subprocess
import sys
import unittest

import XQscript
import xq_breakpoint_condition_board_test as condition_test
from program_environment import program_environment
from xq_breakpoint_condition_board_test import fixture_on_board, gdb_on_qemu
from xq_sim_fixture import SimulatedBoard, build_directory, elf_section, elf_symbols, halted_core

FIXTURES = os.path.join(build_directory(), "testing", "breakpoint_fixtures")
sys.path.insert(0, FIXTURES)
import breakpoint_fixture_paths  # noqa: E402

SOFTWARE = 0
HARDWARE = 6
INSTRUCTION_COMPARATORS = 4
BREAK_ENABLE = 1
# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2
# The refusal of a hardware breakpoint when too few comparators are free.
NO_COMPARATOR = "Insufficient hardware break resources available to create this breakpoint"
# Three rounds of main's loop.
ROUNDS = 3


def marker_line(marker):
    with open(breakpoint_fixture_paths.SPLIT_SOURCE) as source:
        for number, line in enumerate(source, 1):
            if "split:%s " % marker in line:
                return number
    raise AssertionError("no line is marked " + marker)


def location(marker):
    return "split_lines.c:%d" % marker_line(marker)


def gdb_stops(order, where, stops):
    """The number of locations gdb gives `break where` in the Linux program and the PCs of its
    first `stops` stops on qemu-user, one `continue` each."""
    commands = ["break " + where]
    for _ in range(stops):
        commands += ["continue", "printf \"stop 0x%x\\n\", $pc"]
    output = gdb_on_qemu(order, commands, breakpoint_fixture_paths.SPLIT_PROGRAMS[order][1])
    several = re.search(r"\((\d+) locations\)", output)
    pcs = [int(found, 16) for found in re.findall(r"^stop (0x[0-9a-f]+)$", output, re.M)]
    assert len(pcs) == stops, output
    return (int(several.group(1)) if several else 1), pcs


def gdb_locations(elf, where):
    """The addresses of gdb's locations of `break where` in the program file, lowest first."""
    output = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "break " + where,
                             "-ex", "info breakpoints", elf], check=True, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True,
                            env=program_environment()).stdout
    found = re.findall(r"^\d+(?:\.\d+)?\s+(?:breakpoint\s+keep\s+)?y\s+(0x[0-9a-f]+) in ",
                       output, re.M)
    assert found, output
    return sorted(int(address, 16) for address in found)


def comparators(tiny):
    """(address, enabled) of each instruction comparator, as the probe reads them past XQ: the
    MIPS32 core's registers, 32 bits."""
    return [(int(tiny.ReadRegister("ejtag_iba%d" % n)),
             bool(int(tiny.ReadRegister("ejtag_ibc%d" % n)) & BREAK_ENABLE))
            for n in range(INSTRUCTION_COMPARATORS)]


def function_offset(symbols, address):
    """(function, offset) of a code address by nm's sized function symbols."""
    for name, (start, size) in symbols.items():
        if start <= address < start + size and name.startswith(("split_", "main")):
            return name, address - start
    raise AssertionError("0x%x lies in no function of the fixture" % address)


class XQSplitLineBreakpointsBoardTest(unittest.TestCase):
    # Whether the core halts within the wait, stopped when it does not.
    halts = condition_test.XQBreakpointConditionBoardTest.halts

    def board_stops(self, xq, where, stops):
        """The PCs of the first stops of XQ's breakpoint at where, run from the entry; each stop
        is that breakpoint's hit."""
        xq.Stop()
        xq.ClearAllBreakpoints()
        xq.WriteRegister("pc", xq.EvaluateSymbol("&_start"))
        made = xq.CreateBreakpoint(SOFTWARE, where)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        pcs = []
        for _ in range(stops):
            xq.Run()
            self.assertTrue(self.halts(xq), "no stop after %s" % [hex(pc) for pc in pcs])
            self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
            pcs.append(xq.ReadRegister("pc"))
        xq.ClearBreakpoint(made)
        return pcs

    def test_every_piece_of_a_line_stops_in_gdbs_order(self):
        linux_symbols = {order: elf_symbols(breakpoint_fixture_paths.SPLIT_PROGRAMS[order][1])
                         for order in ("be", "le")}
        for order in ("be", "le"):
            elf = breakpoint_fixture_paths.SPLIT_PROGRAMS[order][0]
            with self.subTest(order=order), fixture_on_board(order, elf) as (xq, symbols):
                for marker, pieces in (("inlined", 3), ("loop", 1)):
                    where = location(marker)
                    with self.subTest(line=where):
                        stops = pieces * ROUNDS
                        found, gdb = gdb_stops(order, where, stops)
                        self.assertEqual(found, pieces)
                        expected = [function_offset(linux_symbols[order], pc) for pc in gdb]
                        self.assertEqual(len(set(expected)), pieces, expected)
                        board = self.board_stops(xq, where, stops)
                        self.assertEqual([function_offset(symbols, pc) for pc in board],
                                         expected)
            del xq


class XQSplitLineHardwareBreakpointsBoardTest(unittest.TestCase):
    halts = condition_test.XQBreakpointConditionBoardTest.halts

    def test_a_hardware_breakpoint_takes_a_comparator_at_every_piece(self):
        for order in ("be", "le"):
            elf = breakpoint_fixture_paths.SPLIT_PROGRAMS[order][0]
            board = SimulatedBoard(endian="big" if order == "be" else "little",
                                   kind="BusBlaster")
            board.elf = elf
            with self.subTest(order=order), board:
                xq = XQscript.CreateXQ()
                xq.Disconnect()
                try:
                    halted_core(xq, board.identifier)
                    xq.LoadProgramFileEx(elf, True, SYMBOLS)
                    self.pieces_take_comparators(xq, XQscript.XQtiny(board.identifier), elf)
                finally:
                    xq.ClearAllBreakpoints()
                    xq.Disconnect()
                del xq

    def pieces_take_comparators(self, xq, tiny, elf):
        where = location("inlined")
        pieces = gdb_locations(elf, where)
        self.assertEqual(len(pieces), 3)
        symbols = elf_symbols(elf)
        text_address, text = elf_section(elf, ".text")
        code = {piece: text[piece - text_address:piece - text_address + 4] for piece in pieces}
        self.assertFalse(any(enabled for _, enabled in comparators(tiny)))
        xq.WriteRegister("pc", xq.EvaluateSymbol("&_start"))
        made = xq.CreateBreakpoint(HARDWARE, where)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        taken = comparators(tiny)
        self.assertEqual(sorted(address for address, enabled in taken if enabled), pieces)
        for piece in pieces:
            self.assertEqual(tiny.ReadMemoryBlock(piece, 4, 0), code[piece], hex(piece))
        # The core stops at every piece, each stop the one breakpoint's hit.
        stops = set()
        for _ in range(len(pieces)):
            xq.Run()
            self.assertTrue(self.halts(xq), "no stop after %s" % sorted(map(hex, stops)))
            self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
            stops.add(int(tiny.ReadRegister("pc")))
        self.assertEqual(sorted(stops), pieces)
        xq.ClearBreakpoint(made)
        self.assertEqual([enabled for _, enabled in comparators(tiny)],
                         [False] * INSTRUCTION_COMPARATORS)
        # Two comparators taken elsewhere leave two for the line's three pieces: refused, the
        # two stay free (disabled, whatever address a piece left in them) and the others keep
        # their breakpoints.
        elsewhere = [symbols["split_count"][0] + 4 * n for n in range(INSTRUCTION_COMPARATORS - 2)]
        for address in elsewhere:
            xq.CreateBreakpoint(HARDWARE, address)
        before = comparators(tiny)
        self.assertEqual(sorted(address for address, enabled in before if enabled), elsewhere)
        with self.assertRaises(XQscript.BreakpointError) as caught:
            xq.CreateBreakpoint(HARDWARE, where)
        self.assertIn(NO_COMPARATOR, str(caught.exception))
        after = comparators(tiny)
        self.assertEqual([enabled for _, enabled in after], [enabled for _, enabled in before])
        self.assertEqual([entry for entry in after if entry[1]], [entry for entry in before
                                                                  if entry[1]])
        for piece in pieces:
            self.assertEqual(tiny.ReadMemoryBlock(piece, 4, 0), code[piece], hex(piece))


if __name__ == "__main__":
    unittest.main()
