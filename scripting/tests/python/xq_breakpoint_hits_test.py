"""A software breakpoint set through XQ on XQ-sim serving the simulated board in both byte orders,
from python3: the breakpoint on the demonstration program's
demo_tick (its address from nm) is hit once a round, the status record and the registers show
the stop there, the breakpoint queries name it, and once it is cleared the program runs on."""
import time
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder, core_address, elf_symbols, halts

HITS = 4


class XQBreakpointHitsTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halts(self):
        return halts(self.xq)

    def moves_on(self, address, value):
        """Whether the word at the address comes to differ from the value within a minute."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.xq.ReadLong(address) != value:
                return True
        return False

    def test_a_software_breakpoint_is_hit_reported_and_cleared(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                symbols = elf_symbols(board.elf)
                tick = symbols["demo_tick"][0]
                counter = symbols["demo_counter"][0]
                xq.EnableAllMemory(board.identifier)
                thread = xq.AddTarget(board.identifier)[0]
                try:
                    self.assertTrue(xq.Stop())
                    made = xq.CreateBreakpoint(0, tick)
                    self.assertEqual(made, thread + "b1")
                    previous = None
                    for n in range(HITS):
                        with self.subTest(hit=n):
                            self.assertTrue(xq.Run())
                            self.assertTrue(self.halts(), xq.GetThreadStatus()[4])
                            status = xq.GetThreadStatus()
                            # The status record has the thread's address: the 64-bit thread class holds
                            # the core's 32-bit PC sign-extended.
                            self.assertEqual(status[6], core_address(tick), status)
                            self.assertTrue(status[4].startswith("RUN-INTERRUPTED"), status[4])
                            self.assertNotEqual(status[0], 9, status)
                            self.assertNotIn("RUNNING", status[4])
                            # demo_tick's argument is the round, which the count equals on
                            # entry: each round stops once.
                            argument = xq.ReadRegister("r4")
                            self.assertEqual(argument, xq.ReadLong(counter))
                            if previous is not None:
                                self.assertEqual(argument, previous + 1)
                            previous = argument
                            identifier, count = xq.GetTriggeredBreakpointID()
                            self.assertEqual(identifier, made)
                            self.assertGreaterEqual(count, 1)

                    rows = xq.GetBreakpointsRaw()
                    self.assertEqual(len(rows), 2, rows)
                    row = dict(zip(rows[0], rows[1]))
                    self.assertEqual(row["bpid"], made)
                    self.assertEqual(row["address"], tick)
                    self.assertIs(row["enabled"], True)
                    # One entry a byte; the breakpoint's byte is marked, those before it not.
                    # The range is given in the thread's addresses, where the breakpoint sits.
                    first, last = core_address(tick - 4), core_address(tick + 4)
                    marks = xq.GetBreakpointAffectedData(first, last, 1)
                    self.assertEqual(len(marks), 9, marks)
                    self.assertEqual(marks[:4], [""] * 4)
                    self.assertEqual(marks[4], "1")
                    named = xq.GetBreakpointAffectedData(first, last, 1, True, True)
                    self.assertEqual(named[4], made)

                    # Cleared: the original instruction runs and the loop goes on.
                    stopped_at = xq.ReadLong(counter)
                    xq.ClearBreakpoint(made)
                    self.assertEqual(xq.GetBreakpointsRaw(), rows[:1])
                    self.assertTrue(xq.Run())
                    self.assertTrue(xq.IsRunning())
                    self.assertTrue(self.moves_on(counter, stopped_at))
                    self.assertTrue(xq.Stop())
                    self.assertFalse(xq.IsRunning())
                    self.assertGreater(xq.ReadLong(counter), stopped_at + 1)
                finally:
                    xq.ClearAllBreakpoints()
                    xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
