"""A software breakpoint on the chain model's Korva 2.1 core, from python3 with the deliverable
module: the script sets it, XQ-sim plants its SWITCH break word when the core runs, the core's
program stops on that word, the script sees the stop with its stop text, runs on past the
breakpoint to its next hit, and clearing the breakpoint puts the program's word back. The words
in the core's memory and where the core stopped are read from the chain server, the second
path; the script's own reads show the program's words throughout."""
import time
import unittest

import XQscript
from xq_korva_chain_identity_test import KorvaIdentityBoard

SOFTWARE = 0
# The program: three counter increments of D0.0 (0xA1rriiii adds i to D0.r), then a branch back
# to the first (0xA3..oooo moves the PC by 4 o).
CODE = 0x10000000
PROGRAM = [0xA1000001, 0xA1000002, 0xA1000004, 0xA3FFFFFD]
BREAK_AT = CODE + 8
# The SWITCH break word with the lowest break code, the first breakpoint's.
FIRST_BREAK_WORD = 0xAFFF0000
STOP_LIMIT = 10
# The thread's stop reason for a stop on a software break word: the Korva threads take a general
# stop that carries no exception bits for a soft break (10), whose name is "SOFT-BREAK"; the run
# request that ended there was interrupted.
SOFT_BREAK = 10
BREAK_STOP_TEXT = "RUN-INTERRUPTED [SOFT-BREAK]"
# D0.0 at the first hit: the two increments before the break word. At the next: the
# increment the break word stands for, then a round of the loop back to the break word.
FIRST_HIT_COUNTER = 1 + 2
NEXT_HIT_COUNTER = FIRST_HIT_COUNTER + 4 + 1 + 2


class KorvaProgramBoard(KorvaIdentityBoard):
    """One Korva 2.1 core whose thread 0 starts at CODE, where the program lies."""

    def __init__(self):
        super().__init__(4, [12])
        words = ["mem=0x%x:0x%x" % (CODE + 4 * k, word) for k, word in enumerate(PROGRAM)]
        self.description += "," + ",".join(words + ["reg=0:5:0:0x%x" % CODE])

    def korva_core(self, address):
        """The chain server's view of the core: its thread 0's PC, whether it runs, and the
        memory word at the address."""
        found = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        items = dict(item.split("=") for item in found.split()[2:])
        return {key: int(value, 0) for key, value in items.items()}


class XQKorvaChainBreakpointTest(unittest.TestCase):
    def setUp(self):
        self.board = KorvaProgramBoard().start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.assertTrue(self.xq.AddTarget(self.board.identifier),
                        self.xq.GetScanTargetLog(self.board.identifier))
        if self.xq.IsRunning():
            self.xq.Stop()

    def tearDown(self):
        try:
            self.xq.Disconnect()
        finally:
            self.board.stop()

    def listed(self):
        """The addresses of the breakpoints the script's list holds."""
        rows = self.xq.GetBreakpointsRaw()
        column = rows[0].index("address")
        return [row[column] for row in rows[1:]]

    def await_stop(self):
        """Waits until the script sees the thread stopped (the script's own view, no stop asked
        for); fails when it does not stop within STOP_LIMIT seconds."""
        deadline = time.monotonic() + STOP_LIMIT
        while self.xq.IsRunning():
            self.assertLess(time.monotonic(), deadline, "the script never saw the stop")
            time.sleep(0.02)

    def check_hit(self, made, counter):
        """The thread stands at the break word, as the chain server and the script see it."""
        self.await_stop()
        self.assertEqual(self.board.korva_core(BREAK_AT),
                         {"pc": BREAK_AT, "running": 0, "word": FIRST_BREAK_WORD})
        status = self.xq.GetThreadStatus()
        self.assertEqual((status[0], status[4], status[6]),
                         (SOFT_BREAK, BREAK_STOP_TEXT, BREAK_AT), status)
        self.assertEqual(self.xq.ReadRegister("PC"), BREAK_AT)
        self.assertEqual(self.xq.GetTriggeredBreakpointID()[0], made)
        self.assertEqual(self.xq.ReadRegister("D0Re0"), counter)
        # The script sees the program's word where the break word lies.
        self.assertEqual(self.xq.ReadLong(BREAK_AT), PROGRAM[2])

    def test_the_program_stops_on_the_break_word_runs_on_past_it_and_gets_its_word_back(self):
        self.assertEqual(self.xq.ReadRegister("PC"), CODE)
        made = self.xq.CreateBreakpoint(SOFTWARE, "0x%x" % BREAK_AT)
        self.assertTrue(made)
        self.assertEqual(self.listed(), [BREAK_AT])
        self.assertTrue(self.xq.Run())
        self.check_hit(made, FIRST_HIT_COUNTER)
        # Running on carries out the word the break word replaced and comes round to it again.
        self.assertTrue(self.xq.Run())
        self.check_hit(made, NEXT_HIT_COUNTER)
        self.xq.ClearBreakpoint(made)
        self.assertEqual(self.listed(), [])
        self.assertEqual(self.board.korva_core(BREAK_AT)["word"], PROGRAM[2])
        self.assertEqual(self.xq.ReadLong(BREAK_AT), PROGRAM[2])


if __name__ == "__main__":
    unittest.main()
