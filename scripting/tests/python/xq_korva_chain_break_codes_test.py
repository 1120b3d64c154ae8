"""Software breakpoints on both threads of the chain model's two-thread Zib core, from python3
with the deliverable module: the breakpoints of one core share one breakpoint list, so each plants
a SWITCH break word with a break code no other breakpoint of the list holds, and a cleared
breakpoint's code goes to the next one; breakpoints of both threads at one address share the one
word memory holds there, which stays until the last of them goes. The words in the core's memory
are read from the chain server, the second path; the script finds each breakpoint by its address
on its own thread and reads the program's words where the break words lie."""
import unittest

import XQscript
from xq_korva_chain_identity_test import KorvaIdentityBoard

SOFTWARE = 0
# The program: three counter increments of D0.0 (0xA1rriiii adds i to D0.r), then a branch back
# to the first (0xA3..oooo moves the PC by 4 o).
CODE = 0x10000000
PROGRAM = [0xA1000001, 0xA1000002, 0xA1000004, 0xA3FFFFFD]
# The SWITCH break word: 0xAFFF0000 plus the break code, the lowest free code first.
BREAK_WORD = 0xAFFF0000
ON_FIRST_THREAD = CODE + 4
ON_SECOND_THREAD = CODE + 8
LATER = CODE + 12


class ZibProgramBoard(KorvaIdentityBoard):
    """One Zib core of two general threads whose thread 0 starts at CODE, where the program
    lies."""

    def __init__(self):
        super().__init__(5, [12, 12])
        words = ["mem=0x%x:0x%x" % (CODE + 4 * k, word) for k, word in enumerate(PROGRAM)]
        self.description += "," + ",".join(words + ["reg=0:5:0:0x%x" % CODE])

    def memory_word(self, address):
        """The word at the address in the core's memory, as the chain server reads it."""
        found = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        items = dict(item.split("=") for item in found.split()[2:])
        return int(items["word"], 0)


class XQKorvaChainBreakCodesTest(unittest.TestCase):
    def setUp(self):
        # Cleanups run last first, and each runs even when setUp fails after it was added: the
        # script lets go of the target, then the board stops.
        self.board = ZibProgramBoard().start()
        self.addCleanup(self.board.stop)
        self.xq = XQscript.CreateXQ()
        self.addCleanup(self.xq.Disconnect)
        self.xq.Disconnect()
        self.threads = self.xq.AddTarget(self.board.identifier)
        self.assertEqual(len(self.threads), 2, self.xq.GetScanTargetLog(self.board.identifier))
        if self.xq.IsRunning():
            self.xq.Stop()

    def plant(self, thread, address):
        self.xq.SelectTarget(self.threads[thread])
        made = self.xq.CreateBreakpoint(SOFTWARE, "0x%x" % address)
        self.assertTrue(made)
        return made

    def found(self, thread, address):
        """The breakpoint the thread's script finds at the address; empty for none."""
        self.xq.SelectTarget(self.threads[thread])
        return self.xq.IsBreakpointAtAddress(address, SOFTWARE)

    def test_breakpoints_of_both_threads_plant_distinct_break_words(self):
        first = self.plant(0, ON_FIRST_THREAD)
        second = self.plant(1, ON_SECOND_THREAD)
        self.assertEqual(self.board.memory_word(ON_FIRST_THREAD), BREAK_WORD + 0)
        self.assertEqual(self.board.memory_word(ON_SECOND_THREAD), BREAK_WORD + 1)
        # Each thread finds its own breakpoint by its address, and none at the other's.
        self.assertEqual(self.found(0, ON_FIRST_THREAD), first)
        self.assertEqual(self.found(1, ON_SECOND_THREAD), second)
        self.assertEqual(self.found(0, ON_SECOND_THREAD), "")
        self.assertEqual(self.found(1, ON_FIRST_THREAD), "")
        # Each thread's script sees the program's word where its breakpoint lies.
        for thread, address, word in ((0, ON_FIRST_THREAD, PROGRAM[1]),
                                      (1, ON_SECOND_THREAD, PROGRAM[2])):
            self.xq.SelectTarget(self.threads[thread])
            self.assertEqual(self.xq.ReadLong(address), word)

        # Cleared, the first breakpoint's word goes and its code is the next breakpoint's.
        self.xq.SelectTarget(self.threads[0])
        self.xq.ClearBreakpoint(first)
        self.assertEqual(self.board.memory_word(ON_FIRST_THREAD), PROGRAM[1])
        self.assertEqual(self.found(0, ON_FIRST_THREAD), "")
        later = self.plant(1, LATER)
        self.assertEqual(self.board.memory_word(LATER), BREAK_WORD + 0)
        self.assertEqual(self.board.memory_word(ON_SECOND_THREAD), BREAK_WORD + 1)
        self.assertEqual(self.found(1, LATER), later)
        self.assertEqual(self.xq.ReadLong(LATER), PROGRAM[3])

    def test_breakpoints_of_both_threads_at_one_address_share_its_word(self):
        first = self.plant(0, ON_FIRST_THREAD)
        second = self.plant(1, ON_FIRST_THREAD)
        self.assertEqual(self.board.memory_word(ON_FIRST_THREAD), BREAK_WORD + 0)
        self.assertEqual(self.found(0, ON_FIRST_THREAD), first)
        self.assertEqual(self.found(1, ON_FIRST_THREAD), second)
        # The first cleared leaves the word for the second, the second cleared puts the
        # program's word back; its code is then free for the next breakpoint.
        self.xq.SelectTarget(self.threads[0])
        self.xq.ClearBreakpoint(first)
        self.assertEqual(self.board.memory_word(ON_FIRST_THREAD), BREAK_WORD + 0)
        self.assertEqual(self.found(1, ON_FIRST_THREAD), second)
        self.xq.ClearBreakpoint(second)
        self.assertEqual(self.board.memory_word(ON_FIRST_THREAD), PROGRAM[1])
        self.assertEqual(self.found(1, ON_FIRST_THREAD), "")
        self.plant(0, ON_SECOND_THREAD)
        self.assertEqual(self.board.memory_word(ON_SECOND_THREAD), BREAK_WORD + 0)


if __name__ == "__main__":
    unittest.main()
