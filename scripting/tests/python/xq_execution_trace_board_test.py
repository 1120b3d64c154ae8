"""The execution trace of the simulated board's core through XQ from python3: every stop opens a
frame of the core, handed out at once as a partial record and, once the core runs or steps
again, as the whole record of the stop, with the registers the script changed, the call-stack
frames it asked for, and the frames of the kernel's tasks as the core's child threads. PCs are
checked against the MIPS nm of the program, registers against reads of the board."""
import os
import re
import subprocess
import sys
import unittest

import XQscript  # noqa: F401
from program_environment import program_environment
from xq_sim_fixture import build_directory, demo_elf, halts, on_halted_board

DOWNLOAD_AND_SYMBOLS = 0x3
SOFTWARE = 0
FREERTOS_KIND = 6
# Run requests start in mode 2, steps in mode 1; a breakpoint stop ends in status 10, a step in
# status 12.
RUN_MODE, STEP_MODE = 2, 1
BREAKPOINT_STATUS, STEP_STATUS = 10, 12
TIME_STAMP = re.compile(r"[0-2][0-9]:[0-5][0-9]:[0-6][0-9](\.[0-9]{3})?")
WRITTEN = 0x1234ABCD


def nm_addresses(elf):
    """Symbol name to the address text nm prints for it."""
    listing = subprocess.run(["mips-linux-gnu-nm", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    return {fields[2]: fields[0] for fields in (line.split() for line in listing.splitlines())
            if len(fields) == 3}


def pc_text(value):
    """A 32-bit PC as a record names it, sign-extended as the core's addresses are (and as nm
    prints the program's)."""
    return "0x%016x" % (value | 0xFFFFFFFF00000000 if value & 0x80000000 else value)


class XQExecutionTraceBoardTest(unittest.TestCase):
    maxDiff = None

    def check_record(self, record, target, pc, mode, status, partial):
        self.assertEqual(record["stpid"], target)
        self.assertEqual(record["pc"], pc)
        self.assertEqual(record["start_mode"], mode)
        self.assertEqual(record["end_status"], status)
        self.assertRegex(record["time_stamp"], TIME_STAMP)
        self.assertEqual(record.get("partial"), True if partial else None)
        # The core is a hardware thread: none of its records is the current thread's.
        self.assertNotIn("current", record)

    def test_runs_steps_and_stops_of_the_demo(self):
        for endian in ("big", "little"):
            with self.subTest(endian=endian):
                on_halted_board(endian, "mips32", demo_elf(endian),
                                lambda xq, _: self.check_demo(xq, demo_elf(endian)))

    def check_demo(self, xq, elf):
        symbols = nm_addresses(elf)
        target = xq.GetCurrentTarget()
        xq.LoadProgramFileEx(elf, False, DOWNLOAD_AND_SYMBOLS)
        start = int(symbols["_start"], 16)
        xq.WriteRegister("pc", start)
        # The stop the load found: its partial record.
        self.assertEqual([record.get("partial") for record in xq.GetExecutionTraceMessages()],
                         [True])
        xq.WriteRegister("r8", WRITTEN)
        self.assertEqual(xq.ReadRegister("r8"), WRITTEN)
        xq.CreateBreakpoint(SOFTWARE, "demo_tick")
        xq.Run()
        self.assertTrue(halts(xq))
        xq.ClearAllBreakpoints()
        tick = "0x" + symbols["demo_tick"]
        self.assertEqual(pc_text(xq.ReadRegister("pc")), tick)
        before, stop = xq.GetExecutionTraceMessages()
        # The load set the PC to the program's entry, as the core reads its addresses; then the
        # script's writes.
        self.assertEqual(before["changed_registers"],
                         [["pc", start], ["pc", start], ["t0", WRITTEN]])
        self.assertEqual(before["read_memory_blocks"], [])
        self.assertNotIn("partial", before)
        self.check_record(stop, target, tick, RUN_MODE, BREAKPOINT_STATUS, True)
        self.assertEqual(sorted(stop), ["end_status", "partial", "pc", "start_mode", "stpid",
                                        "time_stamp"])

        # A frame asked for at the stop, a register written; then a step.
        frame = xq.FrameDetails(0)
        self.assertEqual(frame[1], "demo_tick")
        read = xq.ReadRegisters(["sp", "r8"])
        xq.WriteRegister("r9", WRITTEN + 1)
        xq.WriteRegister("r8", WRITTEN + 2)
        xq.Step()
        stepped = xq.ReadRegister("pc")
        self.assertNotEqual(pc_text(stepped), tick)
        done, step = xq.GetExecutionTraceMessages()
        self.check_record(done, target, tick, RUN_MODE, BREAKPOINT_STATUS, False)
        self.assertEqual(done["time_stamp"], stop["time_stamp"])
        self.assertEqual(done["changed_registers"], [["t1", WRITTEN + 1], ["t0", WRITTEN + 2]])
        self.assertEqual(done["call_stack_frames"], [[0, frame]])
        self.assertEqual(done["read_registers"], [["sp", read[0]], ["t0", read[1]]])
        self.assertEqual(done["read_memory_blocks"], [])
        self.assertNotIn("child_threads", done)
        self.check_record(step, target, pc_text(stepped), STEP_MODE, STEP_STATUS, True)
        # Taken out once.
        self.assertEqual(xq.GetExecutionTraceMessages(), [])
        self.assertEqual([xq.ReadRegister(r) for r in ("r8", "r9")], [WRITTEN + 2, WRITTEN + 1])

    def test_the_kernels_tasks_are_the_cores_children(self):
        fixtures = os.path.join(build_directory(), "testing", "freertos_fixture")
        sys.path.insert(0, fixtures)
        import freertos_fixture_paths
        (_, order, _, profile, _, elf, _), = [
            row for row in freertos_fixture_paths.FIXTURES if row[0] == "freertos_mips32_be"]
        on_halted_board("big", "mips32", elf, lambda xq, _: self.check_tasks(xq, elf),
                        tap_items=("profile=" + profile,))

    def check_tasks(self, xq, elf):
        symbols = nm_addresses(elf)
        core = xq.GetCurrentTarget()
        xq.LoadProgramFileEx(elf, False, DOWNLOAD_AND_SYMBOLS)
        xq.WriteRegister("pc", int(symbols["_start"], 16))
        xq.CreateBreakpoint(SOFTWARE, "freertos_stop")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        stop = "0x" + symbols["freertos_stop"]
        self.assertEqual(xq.SetOSFeature(core, FREERTOS_KIND, 0, 1), 0)
        tasks = xq.GetChildThreads()
        self.assertEqual(len(tasks), 4)
        xq.GetExecutionTraceMessages()
        frames = {}
        for task in tasks:
            xq.SelectTarget(task)
            frames[task] = xq.FrameDetails(0)
        xq.SelectTarget(core)
        xq.Run()
        xq.Stop()
        records = xq.GetExecutionTraceMessages()
        whole = [record for record in records if "partial" not in record]
        self.assertEqual(len(whole), 1, records)
        record = whole[0]
        self.check_record(record, core, stop, RUN_MODE, BREAKPOINT_STATUS, False)
        children = record["child_threads"]
        # In the order of the tasks' identifiers, each named by its thread name.
        self.assertEqual([child["stpid"] for child in children],
                         [task.split()[-1] for task in tasks])
        for task, child in zip(tasks, children):
            with self.subTest(task=task):
                self.assertEqual(child["call_stack_frames"], [[0, frames[task]]])
                self.assertNotIn("partial", child)
        # The running task stopped where the core did, and is the current thread.
        self.assertEqual(children[0]["pc"], stop)
        self.assertIs(children[0]["current"], True)
        self.assertEqual(frames[tasks[0]][1], "freertos_stop")


if __name__ == "__main__":
    unittest.main()
