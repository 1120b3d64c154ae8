"""The exchanges with the probe that XQ's halt, register read and single step make, from python3
over XQ-sim serving the simulated board in both byte orders: Stop and ReadRegisters of the GPRs
and the pc are five exchanges (the running core's status, the suspend, the halted status, the
read's own status, one register list), and a Step from a halt whose registers were read is five
(the status, which each call asks once because another host connection may have set the core
going, the instruction at the pc, the register list again, AGAIN_AT_THE_SAME_HALT, since nothing
the probe answers says whether another client changed the core since the last call, the step
itself, the status after it), as a counting proxy between XQ and XQ-sim records them
(probe_exchanges), named by the server's command table (whose rows the names table is checked
against). What the steps leave is read back through a second client of the probe: the pc it
reads after each step is XQ's, and a Run after the steps sets the core going.

Behind those exchanges XQ-sim waits for the board: with its log level at 5 it logs, after every
host command that reached the board, the command's round trips and their running sum ("round
trips:N total:SUM"), which the second client reads from its verbose log before and after each
operation. The halt with the GPRs and each step are held to the round trips they take today, so
that a change that makes the board wait more often fails here."""
import os
import re
import unittest

import XQscript
from probe_exchanges import COMMAND_NAMES, CountedBoards
from xq_sim_fixture import EachByteOrder

GPRS = ["r%d" % n for n in range(32)]
PC = 66
STEPS = 5
# Board round trips today, at most: Stop with the read of the GPRs and the pc (the general block),
# and one Step from a halt.
HALT_WITH_GPRS_ROUND_TRIPS = 10
STEP_ROUND_TRIPS = 43
ROUND_TRIPS_TOTAL = re.compile(r"round trips:\d+ total:(\d+)")
# The register requests of a call at a halt where an earlier call read the registers, between its
# read of the instruction at the pc and its resume: the register list is read again, as nothing
# read in an earlier call is used.
AGAIN_AT_THE_SAME_HALT = ["read_registers"]
# The server's command table.
COMMAND_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                             os.pardir, "probe_server", "session", "probe_cmd_handler.cpp")


class CommandNamesTest(unittest.TestCase):
    def test_the_names_are_the_server_tables(self):
        with open(COMMAND_TABLE) as source:
            rows = re.findall(r'^    \{(\d+), "(\w+)", (?:any|\d+), \d+\},$', source.read(), re.M)
        self.assertGreater(len(rows), 0, "no command rows in %s" % COMMAND_TABLE)
        self.assertEqual(COMMAND_NAMES, {int(number): name for number, name in rows})


class XQProbeExchangesTest(CountedBoards, EachByteOrder, unittest.TestCase):

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    @staticmethod
    def round_trips(tiny, operation):
        """The board round trips XQ-sim logs for the host commands that operation() makes."""
        def total():
            sums = ROUND_TRIPS_TOTAL.findall(tiny.GetDiagnosticFile("XQ Verbose Log"))
            return int(sums[-1]) if sums else 0
        before = total()
        operation()
        return total() - before

    def connect(self, board):
        """XQ's target on the board, running again once what XQ reads once per connection of
        the core has been read; and a second client of the probe, which has set XQ-sim's log
        level to 5 before that (the per-command round-trip lines are debug lines)."""
        xq = self.xq
        xq.EnableAllMemory(board.identifier)
        self.add_target(board)
        tiny = XQscript.XQtiny(board.identifier)
        tiny.WriteXQSetting("log level", 5)
        self.assertEqual(tiny.ReadXQSetting("log level")[0], 5)
        xq.Stop()
        xq.ReadRegisters(GPRS + ["pc"])
        xq.Step()
        xq.Run()
        self.assertTrue(xq.IsRunning())
        return tiny

    def test_halt_with_gprs_costs_five_exchanges_and_a_step_five(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                tiny = self.connect(board)
                values = []
                self.assertEqual(
                    self.exchanges(board, lambda: (xq.Stop(),
                                                 values.extend(xq.ReadRegisters(GPRS + ["pc"])))),
                    # The register read is a script call of its own: it asks the core's state
                    # first, since another client of the probe may have set it going.
                    ["inquiry", "suspend", "inquiry", "inquiry", "read_registers"])
                self.assertFalse(xq.IsRunning())
                self.assertEqual(len(values), len(GPRS) + 1)
                # The values read are the core's, as the second client reads them in the halt:
                # the 32-bit core's registers as it holds them.
                self.assertEqual(list(values), list(tiny.ReadRegisters(list(range(32)) + [66])))
                pcs = [values[-1]]
                for n in range(STEPS):
                    # The step reads the instruction and the registers (those of the call before
                    # may be another client's past), resumes and asks the state.
                    self.assertEqual(
                        self.exchanges(board, lambda: self.assertIs(xq.Step(), True)),
                        ["inquiry", "read_memory"] + AGAIN_AT_THE_SAME_HALT
                        + ["resume", "inquiry"],
                        "step %d" % n)
                    self.assertFalse(xq.IsRunning())
                    pcs.append(xq.ReadRegister("pc"))
                    # The probe's pc with its ISA mode bit clear.
                    self.assertEqual(tiny.ReadRegisters([66])[0] & ~1, pcs[-1])
                    self.assertNotEqual(pcs[-1], pcs[-2], "step %d did not move the pc" % n)
                # The status the steps kept does not hold the core: the run sets it going, as the
                # second client sees it, and both read the same pc at the next halt.
                xq.Run()
                self.assertTrue(xq.IsRunning())
                self.assertEqual(tiny.GetState()[0], "running")
                xq.Stop()
                self.assertFalse(xq.IsRunning())
                self.assertEqual(tiny.ReadRegisters([66])[0] & ~1, xq.ReadRegister("pc"))
                xq.Disconnect()

    def test_halt_with_gprs_and_a_step_stay_within_their_board_round_trips(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                tiny = self.connect(board)
                values = []
                halt = self.round_trips(
                    tiny, lambda: (xq.Stop(), values.extend(xq.ReadRegisters(GPRS + ["pc"]))))
                self.assertGreater(halt, 0, "the halt reached no board")
                self.assertLessEqual(halt, HALT_WITH_GPRS_ROUND_TRIPS)
                self.assertFalse(xq.IsRunning())
                self.assertEqual(list(values), list(tiny.ReadRegisters(list(range(32)) + [PC])))
                pcs = [values[-1]]
                for n in range(STEPS):
                    step = self.round_trips(tiny, lambda: self.assertIs(xq.Step(), True))
                    self.assertGreater(step, 0, "step %d reached no board" % n)
                    self.assertLessEqual(step, STEP_ROUND_TRIPS, "step %d" % n)
                    pcs.append(tiny.ReadRegisters([PC])[0] & ~1)
                    self.assertEqual(xq.ReadRegister("pc"), pcs[-1])
                    self.assertNotEqual(pcs[-1], pcs[-2], "step %d did not move the pc" % n)
                xq.Run()
                self.assertEqual(tiny.GetState()[0], "running")
                xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
