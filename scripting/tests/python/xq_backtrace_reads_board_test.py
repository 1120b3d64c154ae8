"""The memory reads of backtraces through XQ from python3 on the simulated board (big-endian,
the MIPS32 core and the MIPS64 core, the unwind fixture of testing/unwind_fixtures stopped inside
its recursion, built with debug information and, on the MIPS64 core, without; the 32-bit
build's code lies in a writable section, the 64-bit build's in a read-only one, whose bytes the
program-file cache keeps):
- a backtrace of N frames read afresh from the board (the internal memory caches emptied) costs at
  most EXCHANGES_PER_FRAME probe exchanges a frame, as a counting proxy between XQ and XQ-sim
  counts them (probe_exchanges):
  the unwinder's code reads (prologue and epilogue scans) come from the call stack's blocks as its
  stack reads do, not one probe read per instruction;
- asked again at the same stop, with the frames dropped (a register written) but the memory
  unchanged, the backtrace gives the same frames within the same bound: each request (a script
  call) reads the board again, as another client of the probe may have changed the core since
  the last (nothing the probe answers tells);
- the stack is read ahead of the frames: the whole call stack in one request (FrameAllDetails)
  reads the board at most once for every READ_AHEAD_SHARE frames (code reads included); after a step
  between two backtraces, which moves the pc and may change any memory, the second reads the
  board again and gives the first's callers below the stepped frame 0;
- a write between two backtraces is seen by the second, of the stack (frame 1's stack frame
  zeroed) as of the code (the start of frame 1's function, where the unwinder finds how it saves
  its return address, overwritten with nops): the frames beyond frame 1 (beyond frame 0 for the
  code) change, and the bytes written back give the first backtrace again, each time read back
  through the board's memory at both views; the backtraces after the write keep the internal
  memory caches; code written through its kseg1 view while the program runs in kseg0 is seen
  too (no block kept at the kseg0 view keeps the old code);
- another program downloaded onto the board at the same addresses (the -O0 build of the fixture
  after its -O2 build) and run to the same stop has gdb's frames down to main, not frames
  unwound from the first program's code; the first downloaded again has its first backtrace.
"""
import collections
import unittest

import XQscript
from probe_exchanges import CountingProxy, exchanges, halted_through
from xq_backtrace_board_test import CHAIN_DEPTH, ROWS, ChainChecks, Expected, run_to_stop
from xq_sim_fixture import SimulatedBoard, core_address, elf_symbols

# Frames asked for: a short and a longer backtrace, both inside the recursion.
FRAME_COUNTS = (8, 24)
# A generous bound: the stack words of a frame and the code its scans read lie in a few blocks.
EXCHANGES_PER_FRAME = 8
# A longer backtrace, whose frames' stack words lie in far more blocks than the reads it may
# make: one read serves at least READ_AHEAD_SHARE frames.
READ_AHEAD_FRAMES = 64
READ_AHEAD_SHARE = 4
# The frame whose stack frame (and whose function's code) the write test changes, and how many
# frames it compares.
ZEROED = 1
COMPARED = 8
# The instruction words of the start of frame 1's function that the code write overwrites.
OVERWRITTEN_WORDS = 8
NOP = bytes(4)
# From a kseg0 address to its kseg1 view of the same memory.
UNCACHED = 0x20000000


def backtrace(xq, frames, fresh=True):
    """The address and function of each of the frames, unwound again: a register written with its
    own value drops the unwound frames; fresh, the memory they were read from goes too."""
    xq.WriteRegister("r8", xq.ReadRegister("r8"))
    if fresh:
        xq.ResetInternalMemoryCaches()
    return [tuple(xq.FrameDetails(level)[:2]) for level in range(frames)]


class XQBacktraceReadsBoardTest(ChainChecks, unittest.TestCase):
    CORE = "mips32"
    FIXTURE = "unwind_o32_be_dwarf4_O2"
    # The program downloaded after FIXTURE onto the same board: other code at the same addresses.
    SECOND = "unwind_o32_be_dwarf4_O0"

    @classmethod
    def setUpClass(cls):
        # gdb's whole chain of the second program, before the board runs.
        cls.expected = {cls.SECOND: Expected(cls.SECOND, False)}
        cls.board = SimulatedBoard(endian="big", core=cls.CORE)
        cls.board.elf = ROWS[cls.FIXTURE][5]
        cls.board.__enter__()
        cls.proxy = None
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        try:
            cls.proxy = CountingProxy(cls.board.port).start()
            halted_through(cls.xq, cls.board, cls.proxy)
            stopped = run_to_stop(cls.xq, cls.FIXTURE)
        except BaseException:
            cls.tearDownClass()
            raise
        if stopped:
            cls.tearDownClass()
            raise AssertionError(stopped)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.xq.Disconnect()
        finally:
            if cls.proxy is not None:
                cls.proxy.stop()
            cls.board.__exit__(None, None, None)

    def test_a_backtrace_costs_a_few_exchanges_a_frame(self):
        xq = self.xq
        for frames in FRAME_COUNTS:
            with self.subTest(frames=frames):
                first = backtrace(xq, frames)
                self.assertEqual(first[0][1], "unwind_stop")
                made = exchanges(self.proxy, lambda: backtrace(xq, frames))
                self.assertLessEqual(len(made), EXCHANGES_PER_FRAME * frames,
                                     collections.Counter(made).most_common())
                again = []
                made = exchanges(self.proxy,
                                 lambda: again.extend(backtrace(xq, frames, fresh=False)))
                self.assertLessEqual(len(made), EXCHANGES_PER_FRAME * frames,
                                     collections.Counter(made).most_common())
                self.assertEqual(again, first)

    def test_one_read_serves_several_frames_and_a_step_reads_again(self):
        xq = self.xq
        frames = READ_AHEAD_FRAMES
        first = backtrace(xq, frames)
        self.assertEqual(len(first), frames)
        whole = []
        # The frames, and the memory they were unwound from, go; then one request unwinds them
        # all.
        backtrace(xq, 0)
        made = exchanges(self.proxy, lambda: whole.extend(xq.FrameAllDetails()))
        self.assertGreaterEqual(len(whole), frames)
        self.assertEqual([tuple(frame[:2]) for frame in whole[:frames]], first)
        self.assertLessEqual(made.count("read_memory"), len(whole) // READ_AHEAD_SHARE,
                             collections.Counter(made).most_common())
        try:
            self.assertIs(xq.Step(), True)
            stepped = []
            made = exchanges(self.proxy,
                             lambda: stepped.extend(backtrace(xq, frames, fresh=False)))
            # Code and stack are read afresh: nothing read before the step answers.
            self.assertGreaterEqual(made.count("read_memory"), 2, made)
            self.assertNotEqual(stepped[0], first[0])
            self.assertEqual(stepped[1:], first[1:])
        finally:
            self.assertEqual(run_to_stop(xq, self.FIXTURE), "")

    def read_back(self, low, size):
        """The bytes at low as the caches keep them, after checking them against the board's
        own (read with the internal caches emptied, through the other view too); the caches the
        read empties are filled again by a backtrace."""
        xq = self.xq
        kept = xq.ReadMemoryBlock(low, size, 0)
        xq.ResetInternalMemoryCaches()
        for view in (low, low + UNCACHED):
            self.assertEqual(xq.ReadMemoryBlock(view, size, 0), kept, hex(view))
        backtrace(xq, min(COMPARED, xq.FrameCount()), fresh=False)
        return kept

    def check_write_between_backtraces(self, low, written, kept, through=0):
        """Writes the bytes at low (through the view that far from it) between two backtraces:
        the first kept frames stay, the others change; the saved bytes written back give the
        first backtrace again. Only the write may make the memory the later backtraces were
        read from go."""
        xq = self.xq
        before = backtrace(xq, COMPARED)
        size = len(written)
        saved = xq.ReadMemoryBlock(low, size, 0)
        self.assertNotEqual(saved, written)
        try:
            xq.WriteMemory(low + through, size, 0, written)
            changed = backtrace(xq, min(COMPARED, xq.FrameCount()), fresh=False)
            self.assertEqual(changed[:kept], before[:kept])
            self.assertNotEqual(changed, before)
            self.assertEqual(self.read_back(low, size), written)
        finally:
            xq.WriteMemory(low + through, size, 0, saved)
        self.assertEqual(backtrace(xq, COMPARED, fresh=False), before)
        self.assertEqual(self.read_back(low, size), saved)

    def frame_sp(self, level):
        """The stack pointer of the level as an address of the thread: ReadRegister reads it as
        the core holds it, 32 bits on the MIPS32 core and sign-extended on the MIPS64 one, at
        every level; the thread's addresses are sign-extended."""
        self.xq.FrameSetCurrent(level)
        try:
            sp = self.xq.ReadRegister("sp")
        finally:
            self.xq.FrameSetCurrent(0)
        if self.CORE == "mips64":
            self.assertEqual(sp, core_address(sp), hex(sp))
        else:
            self.assertEqual(sp >> 32, 0, hex(sp))
        return core_address(sp)

    def test_a_write_between_backtraces_is_seen(self):
        xq = self.xq
        symbols = elf_symbols(ROWS[self.FIXTURE][5])
        function = backtrace(xq, ZEROED + 1)[ZEROED][1]
        code = core_address(symbols[function][0])
        low, high = self.frame_sp(ZEROED), self.frame_sp(ZEROED + 1)
        self.assertLess(low, high)
        # Frame 1's stack frame zeroed leaves frame 1 as it was; its function's code changed
        # leaves only frame 0, which was unwound from unwind_stop's code. Code is written, as a
        # loader writes it, through kseg1 too while the program runs in kseg0.
        nops = NOP * OVERWRITTEN_WORDS
        for what, start, written, kept, through in (
                ("stack", low, bytes(high - low), ZEROED + 1, 0),
                ("code", code, nops, ZEROED, 0),
                ("code through kseg1", code, nops, ZEROED, UNCACHED)):
            with self.subTest(what=what):
                self.check_write_between_backtraces(start, written, kept, through)

    def test_another_program_downloaded_is_seen(self):
        xq = self.xq
        first = backtrace(xq, COMPARED)
        try:
            self.assertEqual(run_to_stop(xq, self.SECOND, CHAIN_DEPTH), "")
            self.check_chain(xq, self.SECOND)
        finally:
            self.assertEqual(run_to_stop(xq, self.FIXTURE), "")
        self.assertEqual(backtrace(xq, COMPARED, fresh=False), first)


class XQBacktraceReadsBoardTest64(XQBacktraceReadsBoardTest):
    CORE = "mips64"
    FIXTURE = "unwind_n64r6_be_dwarf4_O2"
    SECOND = "unwind_n64r6_be_dwarf4_O0"


class XQBacktraceReadsBoardTestElfSymbols(XQBacktraceReadsBoardTest):
    """Without debug information every frame's function comes from the ELF symbols, whose
    prologues are analysed from code read as plain memory, through the call stack's blocks."""
    CORE = "mips64"
    FIXTURE = "unwind_n64r6_be_nodwarf_O2"
    SECOND = "unwind_n64r6_be_nodwarf_O0"


if __name__ == "__main__":
    unittest.main()
