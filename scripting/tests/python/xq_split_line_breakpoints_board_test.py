"""A breakpoint on a source line that the optimiser spread over several pieces of code, through
XQ from python3 on XQ-sim serving the simulated board running the split-line fixture
(testing/breakpoint_fixtures/split_lines.c at -O2) in both byte orders, beside gdb-multiarch on
qemu-mips -g (qemu-mipsel -g) running the same source built for Linux:
- `break split_lines.c:<line>` on the line of the always-inlined function gives gdb several
  locations; XQ's breakpoint of the same text stops at every one of them in turn as the program
  runs, in the order gdb's `continue` reaches them, round after round of main's loop. The two
  builds lie at other addresses, so a stop is named by its function and its offset there (nm);
- every stop is the one breakpoint's hit, and the core stands where the part is;
- the loop line, which stays in one piece, stops at gdb's single location every time.
"""
import contextlib
import os
import re
import socket
import subprocess
import sys
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard, build_directory, elf_symbols, halted_core

FIXTURES = os.path.join(build_directory(), "testing", "breakpoint_fixtures")
sys.path.insert(0, FIXTURES)
import breakpoint_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
HALT_WAIT = 60.0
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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def gdb_stops(order, where, stops):
    """The number of locations gdb gives `break where` in the Linux program and the PCs of its
    first `stops` stops on qemu-user, one `continue` each."""
    linux = breakpoint_fixture_paths.SPLIT_PROGRAMS[order][1]
    port = free_port()
    emulator = "qemu-mips" if order == "be" else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
                   "set confirm off", "-ex", "file " + linux, "-ex",
                   "target remote 127.0.0.1:%d" % port, "-ex", "break " + where]
        for _ in range(stops):
            command += ["-ex", "continue", "-ex", "printf \"stop 0x%x\\n\", $pc"]
        command += ["-ex", "kill"]
        output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, env=program_environment(), timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
    several = re.search(r"\((\d+) locations\)", output)
    pcs = [int(found, 16) for found in re.findall(r"^stop (0x[0-9a-f]+)$", output, re.M)]
    assert len(pcs) == stops, output
    return (int(several.group(1)) if several else 1), pcs


def function_offset(symbols, address):
    """(function, offset) of a code address by nm's sized function symbols."""
    for name, (start, size) in symbols.items():
        if start <= address < start + size and name.startswith(("split_", "main")):
            return name, address - start
    raise AssertionError("0x%x lies in no function of the fixture" % address)


@contextlib.contextmanager
def fixture_on_board(order):
    """XQ with the simulated board halted in the split-line fixture's entry (its symbols
    loaded); gives XQ and nm's symbols."""
    elf = breakpoint_fixture_paths.SPLIT_PROGRAMS[order][0]
    board = SimulatedBoard(endian="big" if order == "be" else "little")
    board.elf = elf
    with board:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        halted_core(xq, board.identifier)
        try:
            xq.LoadProgramFileEx(elf, True, SYMBOLS)
            yield xq, elf_symbols(elf)
        finally:
            xq.ClearAllBreakpoints()
            xq.Disconnect()


class XQSplitLineBreakpointsBoardTest(unittest.TestCase):
    def halts(self, xq):
        deadline = time.monotonic() + HALT_WAIT
        while time.monotonic() < deadline:
            if not xq.IsRunning():
                return True
            time.sleep(0.005)
        xq.Stop()
        return False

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
            pcs.append(xq.ReadRegister("pc") & 0xFFFFFFFF)
        xq.ClearBreakpoint(made)
        return pcs

    def test_every_piece_of_a_line_stops_in_gdbs_order(self):
        linux_symbols = {order: elf_symbols(breakpoint_fixture_paths.SPLIT_PROGRAMS[order][1])
                         for order in ("be", "le")}
        for order in ("be", "le"):
            with self.subTest(order=order), fixture_on_board(order) as (xq, symbols):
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


if __name__ == "__main__":
    unittest.main()
