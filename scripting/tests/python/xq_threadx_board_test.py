"""The ThreadX kernel awareness on the simulated board through XQ from python3, with the
ThreadX-shaped program (testing/threadx_fixture) run to threadx_stop: alpha runs, beta waits in
an interrupt frame and gamma in a solicited one. Against gdb-multiarch reading the kernel's
structures in the program's Linux build stopped at the same function under qemu-user, and gdb's
backtrace of each waiting thread from its frame:
- loading the program is enough: its _tx_initialize_low_level (which nm lists in the ELF) makes
  the core's OS the ThreadX kind, and XQ's child threads of the core are the threads of gdb's
  created list, in list order, announced as "ThreadX Task <n>: <gdb's name>";
- every register a waiting thread's frame keeps reads through XQ as gdb's frame words give it:
  the values the threads stored exactly, the stack and frame pointers as the same offset into
  the thread's stack and the program counter and return address as the same offset into the
  same function (nm places each symbol in each build), as the MIPS32 core's 32-bit registers;
- each waiting thread's backtrace is gdb's, frame by frame (function and offset of the call; the
  frame's address as the core's thread class gives addresses, sign-extended);
- s0 written through a waiting thread reads back from it and from its frame's word in memory;
- the running thread's registers and frames are the core's own.
MIPS32 o32 and MIPS64 release 6 n64 (on the board's 64-bit core), both byte orders; and the n64
build whose current thread is an array of two cores, on the 64-bit core, whose EBase numbers it
core 0: element 0 names the running thread. (The MIPS32 core's EBase gives no core number that
an element could name.)"""
import os
import sys
import unittest

import XQscript  # noqa: F401
from xq_sim_fixture import announced_names, build_directory, core_address, halts
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "threadx_fixture")
sys.path.insert(0, FIXTURES)
import threadx_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(threadx_fixture_paths.SOURCE))
import threadx_oracle  # noqa: E402

SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
THREADX_KIND = 5
STOP = "threadx_stop"
# The frame word that keeps s0.
S0_WORD = 9
# The builds and the board's core each runs on.
CASES = {"threadx_o32_be": "mips32", "threadx_o32_le": "mips32", "threadx_n64r6_be": "mips64",
         "threadx_n64r6_le": "mips64", "threadx_n64r6_be_cores2": "mips64"}


class XQThreadxBoardTest(unittest.TestCase):

    def test_threads_registers_and_backtraces_match_gdb(self):
        rows = threadx_oracle.rows()
        self.assertTrue(set(CASES) <= set(rows), sorted(rows))
        for name in CASES:
            with self.subTest(build=name):
                _, order, _, _, board, _ = rows[name]
                expected = threadx_oracle.board_expectation(name)
                xq_sim_fixture.on_halted_board("big" if order == "be" else "little", CASES[name],
                                               board, lambda xq, _: self.check(xq, expected))

    def check(self, xq, expected):
        # nm lists the kernel's detection symbol; the load alone makes the core's OS ThreadX.
        self.assertTrue(expected["detection"])
        xq.LoadProgramFileEx(expected["board"], False, DOWNLOAD_AND_SYMBOLS)
        self.assertEqual(xq.GetOSInfo()[0], THREADX_KIND)
        core = xq.GetCurrentTarget()
        xq.WriteRegister("pc", core_address(expected["start"]))
        made = xq.CreateBreakpoint(SOFTWARE, STOP)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        core_frames = xq.FrameAllDetails()
        core_pc, core_sp = xq.ReadRegister("pc"), xq.ReadRegister("sp")
        self.assertEqual(core_pc, expected["stop"])

        status = xq.GetThreadStatus()
        children = xq.GetChildThreads()
        threads = expected["threads"]
        self.assertEqual(children, status[5])
        names = announced_names(status)
        self.assertEqual([names[child] for child in children],
                         [thread["name"] for thread in threads])
        for child, thread in zip(children, threads):
            xq.SelectTarget(child)
            with self.subTest(thread=thread["name"]):
                if thread["running"]:
                    self.assertEqual(xq.ReadRegister("pc"), core_pc)
                    self.assertEqual(xq.ReadRegister("sp"), core_sp)
                    self.assertEqual(xq.FrameAllDetails(), core_frames)
                    continue
                for register, value in sorted(thread["registers"].items()):
                    self.assertEqual(xq.ReadRegister(register), value, register)
                self.assertEqual([list(frame[:3]) for frame in xq.FrameAllDetails()],
                                 thread["frames"])
                self.check_write(xq, core, child, thread)
        xq.SelectTarget(core)

    def check_write(self, xq, core, child, thread):
        """s0 written through the waiting thread lands in its frame's word 9, which the core
        reads back from memory; the value written before comes back the same way."""
        word = thread["word"]
        slot = core_address(thread["frame"] + S0_WORD * word)
        before = thread["registers"]["r16"]
        for value in (0x5A5A0016, before):
            xq.SelectTarget(child)
            self.assertIs(xq.WriteRegister("r16", value), True)
            self.assertEqual(xq.ReadRegister("r16"), value)
            xq.SelectTarget(core)
            self.assertEqual(list(xq.ReadMemoryBlock(slot, 1, word)), [value])


if __name__ == "__main__":
    unittest.main()
