"""Frames asked for one script call at a time through XQ from python3 on the simulated board
(big-endian, the MIPS32 core, the unwind fixture of testing/unwind_fixtures stopped inside its
recursion). A call may show a frame unwound in an earlier call only after it has read again from
the board everything that frame was unwound from and found it the same, since another client of
the probe may have changed the core between the calls:
- at every level, asked in rising, falling and mixed order, a frame is the one a fresh unwind
  gives (the frames and the internal memory caches dropped before the call), and FrameAllDetails
  after frames asked one at a time gives the whole call stack of a fresh unwind;
- a call after one that had more frames, or fewer, makes the probe exchanges that a fresh unwind
  of its frames makes, as a counting proxy between XQ and XQ-sim counts them (probe_exchanges);
- a second client (straight to XQ-sim) changes, between two calls, the return address a frame of
  the recursion saved on the stack, or frame 0's stack pointer: the frames past the change follow
  it, as a fresh unwind gives them (and they are not the frames before it), the second client
  reads back what it wrote, and the old value put back gives the first frames again.
"""
import collections
import unittest

import XQscript
from probe_exchanges import CountedBoards, exchanges, halted_through
from xq_backtrace_board_test import ROWS, run_to_stop
from xq_sim_fixture import BoardPerClass, core_address, elf_symbols

FIXTURE = "unwind_o32_be_dwarf4_O2"
# The recursion's depth at the stop, so that the whole call stack down to main is a few frames.
DEPTH = 5
# The recursion frame whose saved return address the second client changes.
CHANGED = 1


def details(xq, level):
    """FrameDetails of the level, or the error it raises for a level past the call stack."""
    try:
        return xq.FrameDetails(level)
    except XQscript.InvalidArgError as error:
        return str(error)


def fresh(xq, level):
    """FrameDetails of the level unwound afresh: a register written with its own value drops the
    frames, and the memory they were read from goes too."""
    xq.WriteRegister("r8", xq.ReadRegister("r8"))
    xq.ResetInternalMemoryCaches()
    return details(xq, level)


def one_call_each(xq, levels):
    """FrameDetails of each level, each in a call of its own, the frames of the last call kept."""
    return [details(xq, level) for level in levels]


class XQKeptFramesBoardTest(CountedBoards, BoardPerClass, unittest.TestCase):
    board_options = {"endian": "big", "core": "mips32"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxy = cls.proxies[cls.board]
        cls.tiny = XQscript.XQtiny(cls.board.identifier)
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        try:
            halted_through(cls.xq, cls.board, cls.proxy)
            stopped = run_to_stop(cls.xq, FIXTURE, depth=DEPTH)
            if stopped:
                raise AssertionError(stopped)
            cls.levels = len(cls.xq.FrameAllDetails())
            cls.fresh = [fresh(cls.xq, level) for level in range(cls.levels)]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.xq.Disconnect()
        finally:
            super().tearDownClass()

    def test_the_frames_fresh_unwinds_give(self):
        functions = [details[1] for details in self.fresh]
        self.assertEqual(functions[0], "unwind_stop")
        self.assertEqual(functions[-2:], ["main", "_start"])
        rising = list(range(self.levels))
        orders = {"rising": rising, "falling": rising[::-1],
                  "mixed": [3, 0, 7, 1, 8, 2, 2, 6, 4, 0, 5]}
        for name, levels in orders.items():
            with self.subTest(order=name):
                self.assertEqual(one_call_each(self.xq, levels),
                                 [self.fresh[level] for level in levels])
        one_call_each(self.xq, range(self.levels))
        whole = self.xq.FrameAllDetails()
        self.xq.WriteRegister("r8", self.xq.ReadRegister("r8"))
        self.xq.ResetInternalMemoryCaches()
        self.assertEqual(whole, self.xq.FrameAllDetails())
        self.assertEqual(whole[:self.levels], self.fresh)

    def test_a_call_exchanges_what_a_fresh_one_does(self):
        # Each level asked after a call that had more frames, then after one that had fewer:
        # what the frame needs is read again, no more.
        xq = self.xq
        one_call_each(xq, range(self.levels))
        for level in list(reversed(range(self.levels - 1))) + list(range(1, self.levels)):
            with self.subTest(level=level):
                kept = exchanges(self.proxy, lambda: details(xq, level))
                xq.WriteRegister("r8", xq.ReadRegister("r8"))
                xq.ResetInternalMemoryCaches()
                afresh = exchanges(self.proxy, lambda: details(xq, level))
                self.assertEqual(collections.Counter(kept), collections.Counter(afresh))

    def frame_sp(self, level):
        self.xq.FrameSetCurrent(level)
        try:
            return core_address(self.xq.ReadRegister("sp"))
        finally:
            self.xq.FrameSetCurrent(0)

    def check_change(self, write, restore, check_written):
        """The frames asked one call each before the second client's write, after it and after
        the restore, each against a fresh unwind of the board as it then is."""
        xq = self.xq
        before = one_call_each(xq, range(self.levels))
        self.assertEqual(before, self.fresh)
        try:
            write()
            check_written()
            changed = one_call_each(xq, range(self.levels))
            expected = [fresh(xq, level) for level in range(self.levels)]
            self.assertNotEqual(expected, self.fresh)
            self.assertEqual(changed, expected)
        finally:
            restore()
        self.assertEqual(one_call_each(xq, range(self.levels)), self.fresh)

    def test_a_saved_return_address_another_client_changes(self):
        # The words of the changed frame's stack frame and of the outermost recursion frame's,
        # which returns out of the recursion: the return address is where the first holds an
        # address in the recursion and the second one just past its caller's call site.
        symbols = elf_symbols(ROWS[FIXTURE][5])
        functions = [details[1] for details in self.fresh]
        outermost = CHANGED
        while functions[outermost + 1] == functions[CHANGED]:
            outermost += 1
        self.assertGreater(outermost, CHANGED + 1)
        recursion = core_address(symbols[functions[CHANGED]][0])
        call_site = core_address(self.fresh[outermost + 1][0])

        def words(level):
            low, high = self.frame_sp(level), self.frame_sp(level + 1)
            return low, [self.tiny.ReadMemory(address, 4) for address in range(low, high, 4)]

        low, changed = words(CHANGED)
        _, returns_out = words(outermost)
        self.assertEqual(len(changed), len(returns_out))
        slots = [index for index, (word, other) in enumerate(zip(changed, returns_out))
                 if recursion <= core_address(word) < recursion + symbols[functions[CHANGED]][1]
                 and 0 < core_address(other) - call_site <= 8]
        self.assertEqual(len(slots), 1, (changed, returns_out))
        slot = low + 4 * slots[0]
        saved, new = changed[slots[0]], returns_out[slots[0]]
        self.check_change(lambda: self.tiny.WriteMemory(slot, new, 4),
                          lambda: self.tiny.WriteMemory(slot, saved, 4),
                          lambda: self.assertEqual(self.tiny.ReadMemory(slot, 4), new))
        self.assertEqual(self.tiny.ReadMemory(slot, 4), saved)

    def test_a_stack_pointer_another_client_changes(self):
        sp = self.tiny.ReadRegister("sp")
        moved = sp + (self.frame_sp(CHANGED + 1) - self.frame_sp(CHANGED))
        self.check_change(lambda: self.tiny.WriteRegister("sp", moved),
                          lambda: self.tiny.WriteRegister("sp", sp),
                          lambda: self.assertEqual(self.tiny.ReadRegister("sp"), moved))
        self.assertEqual(self.tiny.ReadRegister("sp"), sp)


if __name__ == "__main__":
    unittest.main()
