"""Conditional breakpoints through XQ from python3, on XQ-sim serving the simulated board running
the breakpoint fixture (testing/breakpoint_fixtures: main calls bp_pass(i) for i = 1, 2, 3 ...)
in both byte orders, beside gdb-multiarch on qemu-mips -g running the same source built for
Linux:
- a breakpoint at the marked line of bp_pass with the condition `i == 5` stops on the fifth pass,
  with i, square, bp_passes and bp_total equal to gdb's at its `break ... if i == 5` stop;
- conditions 0 to 7 with their triggers stop at the passes the hit-count rules give, the count
  back at 0 at every stop and the pass counter showing that no pass went by unseen;
- a broken condition sends its "Error: " text to the breakpoint logger and halts at once;
- a log expression logged at every hit reaches the breakpoint logger with the values gdb's
  dprintf prints at the same passes, and logging only when stopping logs the stop alone;
- a disabled breakpoint lets the loop run; an invalid one (a location naming nothing) is listed
  not enabled and never stops; reconfigured (a new location, a new count) it stops where and when
  its new settings say.
"""
import contextlib
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (SimulatedBoard, build_directory, core_address, elf_symbols,
                             halted_core)

FIXTURES = os.path.join(build_directory(), "testing", "breakpoint_fixtures")
sys.path.insert(0, FIXTURES)
import breakpoint_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
MAY_BE_PENDING = 2
HALT_WAIT = 60.0
LOG = '"i=%d square=%d total=%d", i, square, bp_total'
GDB_LOG = '"i=%d square=%d total=%d\\n", i, square, bp_total'


def marker_line(marker):
    with open(breakpoint_fixture_paths.SOURCE) as source:
        for number, line in enumerate(source, 1):
            if "line:%s " % marker in line:
                return number
    raise AssertionError("no line is marked " + marker)


PASS_LINE = marker_line("pass")
LOCATION = "breakpoint_fixture.c:%d" % PASS_LINE


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def gdb_on_qemu(order, commands, linux=None):
    """gdb-multiarch's output of the commands, run on qemu-mips -g (qemu-mipsel for "le") with
    the fixture's Linux program (or the one given); the program is killed at the end."""
    linux = linux or breakpoint_fixture_paths.PROGRAMS[order][1]
    port = free_port()
    emulator = "qemu-mips" if order == "be" else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
                   "set confirm off", "-ex", "file " + linux, "-ex",
                   "target remote 127.0.0.1:%d" % port]
        for text in commands:
            command += ["-ex", text]
        command += ["-ex", "kill"]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, env=program_environment(), timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()


def gdb_line_address(elf):
    """gdb-multiarch's address of the breakpoint at the marked line of the program."""
    output = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "file " + elf, "-ex",
                             "break " + LOCATION], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, env=program_environment()).stdout
    found = re.search(r"Breakpoint 1 at (0x[0-9a-f]+)", output)
    assert found, output
    return int(found.group(1), 16)


def gdb_values(output):
    """The values of gdb's print commands in their order."""
    return [int(found) for found in re.findall(r"^\$\d+ = (-?\d+)$", output, re.M)]


def restart(xq, symbols):
    """Stops the core and runs the fixture again from its entry (bp_passes back at 0)."""
    xq.Stop()
    xq.ClearAllBreakpoints()
    xq.WriteRegister("pc", core_address(symbols["_start"][0]))


@contextlib.contextmanager
def fixture_on_board(order, elf=None):
    """XQ with the simulated board running the fixture (or the board program given) in the byte
    order ("be" or "le"), its target added and stopped, the program's symbols loaded; gives XQ
    and nm's symbols."""
    elf = elf or breakpoint_fixture_paths.PROGRAMS[order][0]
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


class Writer:
    """The breakpoint logger: keeps every text it is given."""

    def __init__(self):
        self.lock = threading.Lock()
        self.texts = []

    def write(self, text):
        with self.lock:
            self.texts.append(text)

    def take(self):
        with self.lock:
            taken, self.texts = self.texts, []
        return taken


class XQBreakpointConditionBoardTest(unittest.TestCase):
    def halts(self, xq):
        deadline = time.monotonic() + HALT_WAIT
        while time.monotonic() < deadline:
            if not xq.IsRunning():
                return True
            time.sleep(0.005)
        xq.Stop()
        return False

    def stays_running(self, xq, passes, symbols, more=50):
        """Whether the loop runs at least `more` passes on without a stop."""
        start = xq.ReadLong(symbols["bp_passes"][0])
        deadline = time.monotonic() + HALT_WAIT
        while time.monotonic() < deadline:
            if not xq.IsRunning():
                return False
            if (xq.ReadLong(symbols["bp_passes"][0]) - start) & 0xFFFFFFFF >= more:
                return True
        return False

    def from_the_entry(self, xq, symbols, condition, expression, trigger, count=0):
        """A breakpoint at the marked line with the condition, the fixture run again from its
        entry; answers its identifier."""
        restart(xq, symbols)
        made = xq.CreateBreakpoint(SOFTWARE, LOCATION)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.SetBreakpointConditionEx(made, condition, expression, trigger, count)
        return made

    def value(self, xq, text):
        return xq.EvaluateSymbol(text)

    def on_each_board(self, check):
        for order in ("be", "le"):
            with self.subTest(order=order), fixture_on_board(order) as (xq, symbols):
                writer = Writer()
                xq.SetBreakpointLogger(writer)
                try:
                    check(xq, order, symbols, writer)
                finally:
                    xq.SetBreakpointLogger(None)
            # Let go of this board's XQ before the next one is made: an XQ object that goes
            # later takes the current target of the others with it.
            del xq

    def stop_values(self, xq):
        return [int(self.value(xq, text)) for text in ("i", "square", "bp_passes", "bp_total")]

    def test_the_condition_stops_on_the_fifth_pass_as_gdb_does(self):
        def check(xq, order, symbols, writer):
            elf = breakpoint_fixture_paths.PROGRAMS[order][0]
            gdb = gdb_on_qemu(order, ["break %s if i == 5" % LOCATION, "continue", "print i",
                                      "print square", "print bp_passes", "print bp_total"])
            expected = gdb_values(gdb)
            self.assertEqual(len(expected), 4, gdb)
            self.assertEqual(expected[0], 5, gdb)
            made = self.from_the_entry(xq, symbols, 1, "i == 5", 1)
            self.assertEqual(xq.GetBreakpointConditionEx(made), [1, "i == 5", 1, 0])
            xq.Run()
            self.assertTrue(self.halts(xq))
            self.assertEqual(self.stop_values(xq), expected)
            self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
            # The stop is at the line's address, as gdb's breakpoint of the same text in the
            # board's program gives it.
            self.assertEqual(xq.ReadRegister("pc"), gdb_line_address(elf))
            rows = xq.GetBreakpointsRaw()
            row = dict(zip(rows[0], rows[1]))
            self.assertEqual((row["breakpoint_condition"], row["condition_expression"],
                              row["trigger"], row["count"], row["enabled"]),
                             (1, "i == 5", 1, 0, True))
            # Run on: i == 5 holds on no later pass, so the loop does not stop again.
            xq.Run()
            self.assertTrue(self.stays_running(xq, 5, symbols))
            xq.Stop()
            self.assertEqual(writer.take(), [])
        self.on_each_board(check)

    def test_conditions_zero_to_seven_count_and_halt(self):
        # (condition, expression, trigger, the passes of the first stops). The expression holds
        # on the passes divisible by 3.
        cases = [
            (0, "", 1, [1, 2, 3]),
            (1, "i % 3 == 0", 1, [3, 6, 9]),
            (2, "", 2, [2, 4, 6]),
            # Every hit counts; it fires once the count is reached and the expression holds.
            (3, "i % 3 == 0", 4, [6, 12, 18]),
            # The expression arms it (pass 3); two counted hits later it fires.
            (4, "i % 3 == 0", 2, [5, 8, 11]),
            # The count reached with a false expression starts the count again.
            (5, "i % 3 == 0", 2, [6, 12, 18]),
            (6, "i % 3 == 0", 2, [2, 3, 5, 6, 8]),
            # Only hits where the expression holds count.
            (7, "i % 3 == 0", 2, [6, 12, 18]),
        ]

        def check(xq, order, symbols, writer):
            for condition, expression, trigger, stops in cases:
                with self.subTest(condition=condition):
                    made = self.from_the_entry(xq, symbols, condition, expression, trigger)
                    for stop in stops:
                        xq.Run()
                        self.assertTrue(self.halts(xq), stop)
                        self.assertEqual(self.stop_values(xq)[:3], [stop, stop * stop, stop])
                        self.assertEqual(xq.GetBreakpointConditionEx(made),
                                         [condition, expression, trigger, 0])
                    xq.ClearBreakpoint(made)
        self.on_each_board(check)

    def test_a_broken_condition_reports_and_halts(self):
        def check(xq, order, symbols, writer):
            made = self.from_the_entry(xq, symbols, 1, "no_such_name == 5", 1)
            xq.Run()
            self.assertTrue(self.halts(xq))
            self.assertEqual(self.stop_values(xq)[0], 1)
            self.assertEqual(writer.take(), [
                "Error: The requested breakpoint at '%s' has an invalid condition expression "
                "'no_such_name == 5'.\nUnknown symbol encountered.\n" % LOCATION])
            # The condition counts as true: the breakpoint is the one that stopped the core.
            self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
        self.on_each_board(check)

    def test_log_texts_reach_the_logger_with_gdbs_values(self):
        def check(xq, order, symbols, writer):
            gdb = gdb_on_qemu(order, ["dprintf %s,%s" % (LOCATION, GDB_LOG),
                                      "break %s if i == 4" % LOCATION, "continue"])
            printed = [line + "\n" for line in gdb.splitlines() if line.startswith("i=")]
            self.assertEqual(len(printed), 4, gdb)
            made = self.from_the_entry(xq, symbols, 1, "i == 4", 1)
            # Logged at every hit: the passes that do not stop are logged too.
            xq.SetBreakpointActionEx(made, True, 0, False, False, "", "", False, 2, LOG)
            xq.Run()
            self.assertTrue(self.halts(xq))
            self.assertEqual(self.stop_values(xq)[0], 4)
            self.assertEqual(writer.take(), printed)
            # Logged only when stopping: the next stop (pass 8) alone.
            xq.SetBreakpointConditionEx(made, 1, "i == 8", 1, 0)
            xq.SetBreakpointActionEx(made, True, 0, False, False, "", "", False, 1, LOG)
            xq.Run()
            self.assertTrue(self.halts(xq))
            self.assertEqual(self.stop_values(xq)[0], 8)
            self.assertEqual(writer.take(), ["i=8 square=64 total=%d\n" % sum(
                n * n for n in range(1, 8))])
        self.on_each_board(check)

    def test_disabled_invalid_and_reconfigured_breakpoints(self):
        def check(xq, order, symbols, writer):
            made = self.from_the_entry(xq, symbols, 2, "", 3)
            xq.EnableBreakpoint(made, False)
            row = dict(zip(*xq.GetBreakpointsRaw()[:2]))
            self.assertIs(row["enabled"], False)
            xq.Run()
            self.assertTrue(self.stays_running(xq, 0, symbols))
            xq.Stop()
            passes = xq.ReadLong(symbols["bp_passes"][0])
            # Enabled again with a count of 1 of its 3: the second hit from here fires.
            xq.SetBreakpointConditionEx(made, 2, "", 3, 1)
            xq.EnableBreakpoint(made, True)
            self.assertIs(dict(zip(*xq.GetBreakpointsRaw()[:2]))["enabled"], True)
            xq.Run()
            self.assertTrue(self.halts(xq))
            # The second hit: on the next pass but one, or on the next pass when the loop was
            # stopped inside bp_pass between its count and the line.
            self.assertIn(xq.ReadLong(symbols["bp_passes"][0]) - passes, (1, 2))
            self.assertEqual(xq.GetBreakpointConditionEx(made)[3], 0)
            xq.ClearBreakpoint(made)

            # A location that names nothing makes a breakpoint that is listed but not enabled,
            # and it stops nothing.
            pending = xq.CreateBreakpoint(SOFTWARE, "no_such_function", MAY_BE_PENDING)
            row = dict(zip(*xq.GetBreakpointsRaw()[:2]))
            self.assertEqual(row["bpid"], pending)
            self.assertIs(row["enabled"], False)
            xq.Run()
            self.assertTrue(self.stays_running(xq, 0, symbols))
            xq.Stop()
            # Moved to the line it stays invalid (a new location does not clear that); enabled
            # again it is valid and stops there when its condition holds.
            self.assertEqual(xq.RecreateBreakpoint(pending, LOCATION, 1, True), pending)
            self.assertIs(dict(zip(*xq.GetBreakpointsRaw()[:2]))["enabled"], False)
            xq.SetBreakpointConditionEx(pending, 1, "bp_passes % 7 == 0", 1, 0)
            xq.EnableBreakpoint(pending, True)
            self.assertEqual(xq.GetLastBreakpointError(pending), "")
            self.assertIs(dict(zip(*xq.GetBreakpointsRaw()[:2]))["enabled"], True)
            xq.Run()
            self.assertTrue(self.halts(xq))
            self.assertEqual(xq.ReadLong(symbols["bp_passes"][0]) % 7, 0)
            self.assertEqual(xq.GetTriggeredBreakpointID()[0], pending)
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()
