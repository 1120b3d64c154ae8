"""The unwind fixture (testing/unwind_fixtures) on the simulated board through XQ from python3:
each board build (o32 on the MIPS32 core in both byte orders, MIPS64 release 6 n64 on the
MIPS64 core in both byte orders; with DWARF and without) loads, and a breakpoint by the stop
function's name stops the core there after the whole chain has run:
- the PC read back is nm's address of unwind_stop;
- the board's registers, read back, hold what the chain passed down: the depth argument 0 in
  a0, a return address inside unwind_recurse (the recursion's innermost level), where nm
  places it, and a stack pointer at least the recursion's 131 frames (of the size objdump reads
  in unwind_recurse's prologue) below the stack's top.
"""
import os
import sys
import time
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard, build_directory, core_address, elf_symbols

FIXTURES = os.path.join(build_directory(), "testing", "unwind_fixtures")
sys.path.insert(0, FIXTURES)
import unwind_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(unwind_fixture_paths.SOURCE))
import unwind_oracle  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
ENTRY = {"o32": "_start", "n64r6": "__start"}
STACK_TOP = {"o32": "_stack_top", "n64r6": "c_stack_top"}
CORE = {"o32": "mips32", "n64r6": "mips64"}
# One build of each kind, with and without DWARF.
BOARD_BUILDS = ["unwind_o32_be_dwarf4_O2", "unwind_o32_le_nodwarf_O0",
                "unwind_n64r6_be_nodwarf_O2", "unwind_n64r6_le_dwarf5_O0"]


class XQUnwindFixtureBoardTest(unittest.TestCase):
    def halts(self, xq):
        deadline = time.monotonic() + 120
        while xq.IsRunning() and time.monotonic() < deadline:
            time.sleep(0.01)
        if xq.IsRunning():
            xq.Stop()
            return False
        return True

    def run_to_stop(self, name, abi, order, elf):
        symbols = elf_symbols(elf)
        board = SimulatedBoard(endian="big" if order == "be" else "little", core=CORE[abi])
        board.elf = elf
        with board:
            xq = XQscript.CreateXQ()
            xq.Disconnect()
            xq.EnableAllMemory(board.identifier)
            xq.AddTarget(board.identifier)
            try:
                xq.Stop()
                xq.LoadProgramFileEx(elf, True, SYMBOLS)
                # From the entry: the start-up code clears .bss and calls main.
                xq.WriteRegister("pc", core_address(symbols[ENTRY[abi]][0]))
                made = xq.CreateBreakpoint(SOFTWARE, "unwind_stop")
                self.assertEqual(xq.GetLastBreakpointError(made), "")
                xq.Run()
                self.assertTrue(self.halts(xq), name)
                # The MIPS32 core's PC is 32 bits wide, the MIPS64 core's 64.
                # So are its other registers: nm's 32-bit addresses are sign-extended there.
                form = core_address if abi == "n64r6" else (lambda address: address)
                pc = xq.ReadRegister("pc")
                stop = symbols["unwind_stop"][0]
                self.assertEqual(pc, form(stop))
                self.assertEqual(xq.ReadRegister("r4"), 0)
                start, size = symbols["unwind_recurse"]
                ra = xq.ReadRegister("r31")
                self.assertTrue(form(start) < ra < form(start) + size,
                                "ra 0x%x outside unwind_recurse 0x%x+%d" % (ra, start, size))
                sp = xq.ReadRegister("r29")
                used = form(symbols[STACK_TOP[abi]][0]) - sp
                frame = unwind_oracle.prologue_allocation(elf, unwind_oracle.RECURSION,
                                                         unwind_fixture_paths.OBJDUMP)
                self.assertGreaterEqual(used, unwind_oracle.RECURSION_FRAMES * frame)
                xq.ClearAllBreakpoints()
            finally:
                xq.Disconnect()

    def test_each_board_build_runs_to_the_stop_function(self):
        rows = {row[0]: row for row in unwind_fixture_paths.FIXTURES}
        for name in BOARD_BUILDS:
            _, abi, order, _, _, elf, _ = rows[name]
            with self.subTest(fixture=name):
                self.run_to_stop(name, abi, order, elf)


if __name__ == "__main__":
    unittest.main()
