"""The Ulvix 2 awareness on the simulated board through XQ from python3, with the Ulvix-2-shaped
program (testing/ulvix_fixture) run to ulvix_stop: Main runs; Receiver, Sender and Idle wait in
the saved contexts they were started with, and starting them marked the live list changed.
Against gdb-multiarch reading the kernel in the program's Linux build stopped at the same
function under qemu-user (ulvix_oracle.py carries gdb's addresses over to the board build by nm's
symbols):
- switched on at the stop, the awareness makes the core's OS Ulvix 2 (kind 4: the program's
  KRN_reset), and the core's child threads are the tasks of gdb's live list, in list order,
  announced as "ULVIX Task <n>: <gdb's name>";
- the refresh acknowledges the kernel's change mark: the list head's backward link, which gdb
  reads with bit 0 set, reads back from the board's memory without it, and is otherwise gdb's
  link carried over;
- every register of a waiting task reads through XQ as gdb prints the member of the task's saved
  context that holds it (the member names of the build's context generation): the marker values
  exactly, the stack pointer as the same offset into the same task stack, the program counter and
  return address as the same offset into the same function (the floating-point registers of the
  first generation are the C++ tests': the board's cores refuse their register block while the
  coprocessor is off);
- s0 written through a waiting task lands in its saved context's member, which the core reads
  back from memory;
- the running task's pc and sp are the core's own.
The three context generations, each for MIPS32 o32 in both byte orders (on the board's MIPS32
core) and for MIPS64 release 6 n64 (on its 64-bit core)."""
import os
import sys
import unittest

import XQscript  # noqa: F401
from xq_sim_fixture import announced_names, build_directory, core_address, halts
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "ulvix_fixture")
sys.path.insert(0, FIXTURES)
import ulvix_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(ulvix_fixture_paths.SOURCE))
import ulvix_oracle  # noqa: E402

SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
ULVIX2_KIND = 4
STOP = "ulvix_stop"
# The member of every generation's context that keeps s0: the seventeenth register word.
S0_WORD = 16
# And the member that keeps the saved pc (epc), after the 32 general registers.
PC_WORD = 32
WRITTEN = 0x5A5A0016


def task_number(title):
    """The number of a title "ULVIX Task <number>: <name>"."""
    return int(title.split(" ")[2].rstrip(":"))


class XQUlvixBoardTest(unittest.TestCase):
    maxDiff = None

    def test_tasks_change_mark_and_saved_registers_match_gdb(self):
        rows = ulvix_oracle.rows()
        self.assertEqual(len(rows), 9, sorted(rows))
        for name, (_, _, order, word, board, _) in sorted(rows.items()):
            with self.subTest(build=name):
                expected = ulvix_oracle.board_expectation(name)
                core = "mips64" if word == 8 else "mips32"
                xq_sim_fixture.on_halted_board("big" if order == "be" else "little", core, board,
                                               lambda xq, _: self.check(xq, expected))

    def check(self, xq, expected):
        word = expected["word"]
        core = xq.GetCurrentTarget()
        # The load alone leaves the awareness of Ulvix 2 off (its feature switch is off).
        xq.LoadProgramFileEx(expected["board"], False, DOWNLOAD_AND_SYMBOLS)
        self.assertEqual(xq.GetOSInfo()[0], 0)
        xq.WriteRegister("pc", core_address(expected["start"]))
        made = xq.CreateBreakpoint(SOFTWARE, STOP)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        self.assertEqual(xq.ReadRegister("pc"), expected["stop"])
        core_pc, core_sp = xq.ReadRegister("pc"), xq.ReadRegister("sp")
        # Switched on at the stop (the answer: it was off), the awareness takes the program's
        # Ulvix 2 (its KRN_reset) and finds the tasks.
        self.assertEqual(xq.SetOSFeature(core, ULVIX2_KIND, 0, 1), 0)
        self.assertEqual(xq.GetOSInfo()[0], ULVIX2_KIND)

        status = xq.GetThreadStatus()
        children = xq.GetChildThreads()
        tasks = expected["tasks"]
        self.assertEqual(children, status[5])
        names = announced_names(status)
        self.assertEqual(sorted(names.values(), key=task_number), [task["title"] for task in tasks])

        # gdb saw the change mark; the walk acknowledged it in the board's memory.
        self.assertEqual(expected["back"] & 1, 1)
        back_slot = core_address(expected["head"] + word)
        self.assertEqual(list(xq.ReadMemoryBlock(back_slot, 1, word)),
                         [(expected["back"] & ~1) & ((1 << (8 * word)) - 1)])

        by_title = {title: child for child, title in names.items()}
        for task in tasks:
            xq.SelectTarget(by_title[task["title"]])
            with self.subTest(task=task["title"]):
                if task["running"]:
                    self.assertEqual(xq.ReadRegister("pc"), core_pc)
                    self.assertEqual(xq.ReadRegister("sp"), core_sp)
                    continue
                shown = {register: xq.ReadRegister(register) for register in task["registers"]}
                self.assertEqual(shown, task["registers"])
        waiting = [task for task in tasks if not task["running"]][0]
        self.check_write(xq, core, by_title[waiting["title"]], waiting, word)
        xq.SelectTarget(core)

    def check_write(self, xq, core, child, task, word):
        """s0 written through the waiting task lands in its saved context, which the core reads
        back from memory; the value before comes back the same way. The task's other registers,
        stored back with it, stay as they were: the addresses too, which the 64-bit core's
        context keeps sign-extended (its saved pc reads back from memory so)."""
        slot = core_address(task["context"] + S0_WORD * word)
        for value in (WRITTEN, task["registers"]["r16"]):
            xq.SelectTarget(child)
            self.assertIs(xq.WriteRegister("r16", value), True)
            self.assertEqual(xq.ReadRegister("r16"), value)
            expected = dict(task["registers"], r16=value)
            self.assertEqual({register: xq.ReadRegister(register) for register in expected},
                             expected)
            xq.SelectTarget(core)
            self.assertEqual(list(xq.ReadMemoryBlock(slot, 1, word)), [value])
            pc_slot = core_address(task["context"] + PC_WORD * word)
            self.assertEqual(list(xq.ReadMemoryBlock(pc_slot, 1, word)),
                             [task["registers"]["pc"]])


if __name__ == "__main__":
    unittest.main()
