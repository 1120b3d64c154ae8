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
- the running thread's registers and frames are the core's own.
Both byte orders."""
import os
import sys
import unittest

import XQscript  # noqa: F401
from xq_sim_fixture import build_directory, core_address, halts
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "threadx_fixture")
sys.path.insert(0, FIXTURES)
import threadx_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(threadx_fixture_paths.SOURCE))
import threadx_oracle  # noqa: E402

SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
THREADX_KIND = 5
DETECTION_SYMBOL = "_tx_initialize_low_level"
THREAD_APPEARED = 15
STOP = "threadx_stop"
# A call and its delay slot: a return address lies this far past its call.
CALL_BYTES = 8
# The registers whose values the threads stored (marker values): gdb's o32 names and XQ's
# numeric ones (XQ names the registers of the core's 64-bit thread class after another ABI).
GDB_NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5",
             "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9"]
DATA_REGISTERS = [(name, "r%d" % number) for number, name in enumerate(GDB_NAMES) if number] + [
    ("hi", "hi"), ("lo", "lo")]
STACKS = ["tx_stack_alpha", "tx_stack_beta", "tx_stack_gamma"]
CASES = ["threadx_o32_be", "threadx_o32_le"]


def announced_names(status):
    """{thread identifier: the name its announcement gave} from a GetThreadStatus record's child
    records."""
    names = {}
    for identifier, record in zip(status[5], status[11]):
        for event in record[10]:
            if event[0] == THREAD_APPEARED:
                names[identifier] = event[2]
    return names


class XQThreadxBoardTest(unittest.TestCase):

    def test_threads_registers_and_backtraces_match_gdb(self):
        rows = threadx_oracle.rows()
        self.assertTrue(set(CASES) <= set(rows), sorted(rows))
        for name in CASES:
            with self.subTest(build=name):
                _, order, _, board, linux = rows[name]
                expected = threadx_oracle.kernel(name)
                self.board_symbols = threadx_oracle.symbols(board)
                self.linux_symbols = threadx_oracle.symbols(linux)
                xq_sim_fixture.on_halted_board("big" if order == "be" else "little", "mips32",
                                               board, lambda xq, _: self.check(xq, board,
                                                                               expected))

    def relocated_stack(self, value):
        """A stack address of the Linux build as the board build has it (the same offset into
        the same thread's stack)."""
        for stack in STACKS:
            start = self.linux_symbols[stack][0]
            if start <= value < start + 4096:
                return self.board_symbols[stack][0] + value - start
        self.fail("%#x is in no thread's stack" % value)

    def relocated_code(self, value):
        """A code address of the Linux build as the board build has it; 0 stays 0."""
        if value == 0:
            return 0
        function, offset = threadx_oracle.function_at(self.linux_symbols, value)
        return self.board_symbols[function][0] + offset

    def check(self, xq, board, expected):
        self.assertIn(DETECTION_SYMBOL, self.board_symbols)
        xq.LoadProgramFileEx(board, False, DOWNLOAD_AND_SYMBOLS)
        self.assertEqual(xq.GetOSInfo()[0], THREADX_KIND)
        core = xq.GetCurrentTarget()
        xq.WriteRegister("pc", core_address(self.board_symbols["_start"][0]))
        made = xq.CreateBreakpoint(SOFTWARE, STOP)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        core_frames = xq.FrameAllDetails()
        core_pc, core_sp = xq.ReadRegister("pc"), xq.ReadRegister("sp")
        self.assertEqual(core_pc, self.board_symbols[STOP][0])

        status = xq.GetThreadStatus()
        children = xq.GetChildThreads()
        threads = expected["threads"]
        self.assertEqual(children, status[5])
        self.assertEqual(len(children), len(threads))
        names = announced_names(status)
        self.assertEqual([names[child] for child in children],
                         ["ThreadX Task %d: %s" % (n, thread["name"])
                          for n, thread in enumerate(threads, 1)])
        for child, thread in zip(children, threads):
            xq.SelectTarget(child)
            with self.subTest(thread=thread["name"]):
                if thread["block"] == expected["current"]:
                    self.assertEqual(xq.ReadRegister("pc"), core_pc)
                    self.assertEqual(xq.ReadRegister("sp"), core_sp)
                    self.assertEqual(xq.FrameAllDetails(), core_frames)
                else:
                    self.check_waiting(xq, thread)
        xq.SelectTarget(core)

    def check_waiting(self, xq, thread):
        registers = thread["registers"]
        for gdb_name, name in DATA_REGISTERS:
            if gdb_name in registers:
                self.assertEqual(xq.ReadRegister(name), registers[gdb_name], name)
        self.assertEqual(xq.ReadRegister("r29"), self.relocated_stack(registers["sp"]))
        self.assertEqual(xq.ReadRegister("r30"), self.relocated_stack(registers["s8"]))
        self.assertEqual(xq.ReadRegister("pc"), self.relocated_code(registers["pc"]))
        self.assertEqual(xq.ReadRegister("r31"), self.relocated_code(registers["ra"]))
        wanted = []
        for level, (function, pc) in enumerate(thread["backtrace"]):
            call = pc if level == 0 else pc - CALL_BYTES
            wanted.append([core_address(self.relocated_code(call)), function,
                           call - self.linux_symbols[function][0]])
        self.assertEqual([list(frame[:3]) for frame in xq.FrameAllDetails()], wanted)


if __name__ == "__main__":
    unittest.main()
