"""The Zephyr, Mynewt and Nucleus awareness on the simulated board through XQ from python3, with
the kernel-shaped programs (testing/rtos_kernels_fixture) run to their stop functions: the first
task made runs, the others wait in the saved contexts they were made with. Against gdb-multiarch
reading each kernel in the program's Linux build stopped at the same function under qemu-user
(rtos_kernels_oracle.py carries gdb's addresses over to the board build by nm's symbols):
- switched on at the stop, the awareness makes the core's OS the program's kernel (Zephyr 9,
  Mynewt 7, Nucleus 2: the symbols that reveal it), and the core's child threads are the
  kernel's tasks, announced with their titles: Zephyr's numbered from its list's end, its own
  main and idle threads named, Mynewt's and Nucleus's after their control blocks (Nucleus's
  block without the task marker passed over);
- every register a waiting task's saved context holds reads through XQ as gdb prints the member
  that holds it: the markers exactly, addresses as the same offset into the same object or
  function; Zephyr's stack pointer is the saved one plus the size of its context;
- s0 written through a waiting task lands in its saved context, which the core reads back from
  memory; the other registers stay, Zephyr's saved stack pointer too, however often a register is
  written;
- the running task's pc and sp are the core's own.
Each kernel for MIPS32 o32 in both byte orders, on the board's MIPS32 core."""
import os
import sys
import unittest

import XQscript  # noqa: F401
from xq_sim_fixture import announced_names, build_directory, core_address, halts
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "rtos_kernels_fixture")
sys.path.insert(0, FIXTURES)
import rtos_kernels_fixture_paths  # noqa: E402
sys.path.insert(0, rtos_kernels_fixture_paths.SOURCES)
import rtos_kernels_oracle  # noqa: E402

SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
WRITTEN = 0x5A5A0016


def task_number(title):
    """The number of a title "<kind> Task <number>[: <name>]"."""
    return int(title.split(" ")[2].rstrip(":"))


class XQRtosKernelsBoardTest(unittest.TestCase):
    maxDiff = None

    def test_tasks_and_saved_registers_match_gdb_and_a_written_register_lands(self):
        rows = rtos_kernels_oracle.rows()
        self.assertEqual(len(rows), 6, sorted(rows))
        for name, (_, _, order, board, _) in sorted(rows.items()):
            with self.subTest(build=name):
                expected = rtos_kernels_oracle.board_expectation(name)
                xq_sim_fixture.on_halted_board("big" if order == "be" else "little", "mips32",
                                               board, lambda xq, _: self.check(xq, expected))

    def check(self, xq, expected):
        core = xq.GetCurrentTarget()
        xq.LoadProgramFileEx(expected["board"], False, DOWNLOAD_AND_SYMBOLS)
        self.assertEqual(xq.GetOSInfo()[0], 0)
        xq.WriteRegister("pc", core_address(expected["start"]))
        made = xq.CreateBreakpoint(SOFTWARE, "%s_stop" % expected["kernel"])
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        self.assertEqual(xq.ReadRegister("pc"), expected["stop"])
        core_pc, core_sp = xq.ReadRegister("pc"), xq.ReadRegister("sp")
        # Switched on at the stop (the answer: it was off), the awareness takes the program's
        # kernel and finds its tasks.
        self.assertEqual(xq.SetOSFeature(core, expected["kind"], 0, 1), 0)
        self.assertEqual(xq.GetOSInfo()[0], expected["kind"])

        status = xq.GetThreadStatus()
        tasks = expected["tasks"]
        self.assertEqual(xq.GetChildThreads(), status[5])
        names = announced_names(status)
        self.assertEqual(sorted(names.values(), key=task_number), [task["title"] for task in tasks])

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
        for task in tasks:
            if not task["running"]:
                self.check_write(xq, core, by_title[task["title"]], task, expected)
        xq.SelectTarget(core)

    def check_write(self, xq, core, child, task, expected):
        """s0 written through the waiting task lands in its saved context, which the core reads
        back from memory; the value before comes back the same way. Every other register the
        context holds stays as it was (Zephyr's and Mynewt's saved sp in memory too)."""
        places = expected["places"]
        s0 = places["solicited_s0" if task["frame"] == 1 else "s0"]
        slot = core_address(task["context"] + s0)
        sp_slot = core_address(task["context"] + places["sp"]) if "sp" in places else None
        if sp_slot is not None:
            xq.SelectTarget(core)
            saved_sp = list(xq.ReadMemoryBlock(sp_slot, 1, 4))
        for value in (WRITTEN, task["registers"]["r16"], WRITTEN + 1, task["registers"]["r16"]):
            xq.SelectTarget(child)
            self.assertIs(xq.WriteRegister("r16", value), True)
            self.assertEqual(xq.ReadRegister("r16"), value)
            now = dict(task["registers"], r16=value)
            self.assertEqual({register: xq.ReadRegister(register) for register in now}, now)
            xq.SelectTarget(core)
            self.assertEqual(list(xq.ReadMemoryBlock(slot, 1, 4)), [value])
            if sp_slot is not None:
                self.assertEqual(list(xq.ReadMemoryBlock(sp_slot, 1, 4)), saved_sp)


if __name__ == "__main__":
    unittest.main()
