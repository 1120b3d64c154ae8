"""The memory reads of backtraces through XQ from python3 on the simulated board (MIPS32,
big-endian, the unwind fixture of testing/unwind_fixtures stopped inside its recursion):
- a backtrace of N frames read afresh from the board (the internal memory caches emptied) costs at
  most EXCHANGES_PER_FRAME probe exchanges a frame, as the client's transaction log counts them:
  the unwinder's code reads (prologue and epilogue scans) come from the call stack's blocks as its
  stack reads do, not one probe read per instruction, and the blocks last from one request (one
  connection) to the next;
- asked again at the same stop, with the frames dropped (a register written) but the memory
  unchanged, the backtrace reads no memory at all and gives the same frames;
- a write of stack memory between two backtraces is seen by the second: frame 1's stack frame
  zeroed changes the frames beyond it, and written back gives the first backtrace again, each
  time read back through the board's memory.
"""
import collections
import unittest

import XQscript
from probe_exchanges import counted
from xq_backtrace_board_test import ROWS, run_to_stop
from xq_sim_fixture import SimulatedBoard, halted_core

FIXTURE = "unwind_o32_be_dwarf4_O2"
# Frames asked for: a short and a longer backtrace, both inside the recursion.
FRAME_COUNTS = (8, 24)
# A generous bound: the stack words of a frame and the code its scans read lie in a few blocks.
EXCHANGES_PER_FRAME = 8
# The frame whose stack frame the write test zeroes, and how many frames it compares.
ZEROED = 1
COMPARED = 8


def backtrace(xq, frames, fresh=True):
    """The address and function of each of the frames, unwound again: a register written with its
    own value drops the unwound frames; fresh, the memory they were read from goes too."""
    xq.WriteRegister("r8", xq.ReadRegister("r8"))
    if fresh:
        xq.ResetInternalMemoryCaches()
    return [tuple(xq.FrameDetails(level)[:2]) for level in range(frames)]


def frame_sp(xq, level):
    xq.FrameSetCurrent(level)
    try:
        return xq.ReadRegister("sp") & 0xFFFFFFFF
    finally:
        xq.FrameSetCurrent(0)


class XQBacktraceReadsBoardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian="big", core="mips32")
        cls.board.elf = ROWS[FIXTURE][5]
        cls.board.__enter__()
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        halted_core(cls.xq, cls.board.identifier)
        stopped = run_to_stop(cls.xq, FIXTURE)
        if stopped:
            cls.tearDownClass()
            raise AssertionError(stopped)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.xq.Disconnect()
        finally:
            cls.board.__exit__(None, None, None)

    def test_a_backtrace_costs_a_few_exchanges_a_frame(self):
        xq = self.xq
        for frames in FRAME_COUNTS:
            with self.subTest(frames=frames):
                first = backtrace(xq, frames)
                self.assertEqual(first[0][1], "unwind_stop")
                made = counted(xq, self.board.identifier, lambda: backtrace(xq, frames))
                self.assertLessEqual(len(made), EXCHANGES_PER_FRAME * frames,
                                     collections.Counter(made).most_common())
                again = []
                made = counted(xq, self.board.identifier,
                               lambda: again.extend(backtrace(xq, frames, fresh=False)))
                self.assertNotIn("read_memory", made)
                # The reads made from the blocks give the frames that the first backtrace gave.
                self.assertEqual(again, first)

    def test_a_stack_write_between_backtraces_is_seen(self):
        xq = self.xq
        before = backtrace(xq, COMPARED)
        low, high = frame_sp(xq, ZEROED), frame_sp(xq, ZEROED + 1)
        self.assertLess(low, high)
        saved = xq.ReadMemoryBlock(low, high - low, 0)
        try:
            xq.WriteMemory(low, high - low, 0, bytes(high - low))
            self.assertEqual(xq.ReadMemoryBlock(low, high - low, 0), bytes(high - low))
            zeroed = backtrace(xq, min(COMPARED, xq.FrameCount()))
            self.assertEqual(zeroed[:ZEROED + 1], before[:ZEROED + 1])
            self.assertNotEqual(zeroed, before)
        finally:
            xq.WriteMemory(low, high - low, 0, saved)
        self.assertEqual(xq.ReadMemoryBlock(low, high - low, 0), saved)
        self.assertEqual(backtrace(xq, COMPARED), before)


if __name__ == "__main__":
    unittest.main()
