"""What XQ asks the probe when a FreeRTOS-aware core stops, seen by a counting proxy between XQ and
the simulated board's XQ-sim (testing/counting_proxy), with the FreeRTOS-shaped program
(testing/freertos_fixture, PIC32MZ frame, big-endian) run to freertos_stop again and again:
- the core's tasks are threads of that core, reached through its comms: when the core stops, the
  stop is theirs too, and XQ sends no halt request (suspend) for any of them (the probe still
  reports the breakpoint the core stopped at), yet each task reads as stopped, at its program
  counter (the running one's the core's, the waiting ones' their frames');
- under a board description that calls the RAM cacheable, the first status question after the
  stop refreshes the task list reading each block of the kernel's data at most once.
The stop is seen by a second client of the probe (an XQtiny, straight to XQ-sim), so that XQ's
first status question after it is the one counted."""
import os
import sys
import subprocess
import tempfile
import time
import unittest

import XQscript
from probe_exchanges import counted_board, exchanges
from xq_sim_fixture import build_directory, cacheable_ram_description, core_address, halts

sys.path.insert(0, os.path.join(build_directory(), "testing", "freertos_fixture"))
import freertos_fixture_paths  # noqa: E402

FIXTURE = "freertos_pic32mz_be"
FREERTOS_KIND = 6
DOWNLOAD_AND_SYMBOLS = 0x3
# The thread's memory cache reads target memory in blocks of this many bytes.
BLOCK = 32
# The RAM cacheable and read 32 bits wide, as the core's memory is.
DESCRIPTION = cacheable_ram_description("sl")
STOPPED = 6


class XQFreertosStopExchangesTest(unittest.TestCase):
    maxDiff = None

    def test_a_stop_halts_no_task_and_reads_each_kernel_block_once(self):
        _, _, _, profile, _, elf, _ = next(row for row in freertos_fixture_paths.FIXTURES
                                           if row[0] == FIXTURE)
        symbols = nm_symbols(elf)
        with tempfile.TemporaryDirectory() as folder:
            description = os.path.join(folder, "board_core.xml")
            with open(description, "w") as out:
                out.write(DESCRIPTION)
            with counted_board(elf, description, tap_items=("profile=" + profile,)) as (
                    xq, proxy, board):
                self.check(xq, proxy, board, elf, symbols)

    def check(self, xq, proxy, board, elf, symbols):
        xq.LoadProgramFileEx(elf, False, DOWNLOAD_AND_SYMBOLS)
        core = xq.GetCurrentTarget()
        xq.WriteRegister("pc", core_address(symbols["_start"]))
        xq.CreateBreakpoint(0, "freertos_stop")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        self.assertEqual(xq.SetOSFeature(core, FREERTOS_KIND, 0, 1), 0)
        first = xq.GetThreadStatus()
        tasks = first[5]
        self.assertEqual(len(tasks), 4)
        watcher = XQscript.XQtiny(board.identifier)
        blocks = kernel_blocks(elf)
        for stop in range(2):
            with self.subTest(stop=stop):
                xq.Run()
                deadline = time.monotonic() + 60
                while watcher.GetState()[0] == "running":
                    self.assertLess(time.monotonic(), deadline, "no stop at freertos_stop")
                    time.sleep(0.001)
                answers = []
                made = exchanges(proxy, lambda: answers.append(xq.GetThreadStatus()))
                record = answers[0]
                self.assertNotIn("suspend", made)
                self.assertEqual(made.count("inquiry"), 1, made)
                # The probe's own account: the core stays at the breakpoint it stopped at.
                self.assertEqual(watcher.GetState()[0], "sw_break")
                self.assertEqual(record[5], tasks)
                # Each task stopped, at its own program counter (the running one's the core's, the
                # waiting ones' where their frames say they switched out), as at the first stop.
                pcs = {child: child_record[6] for child, child_record in zip(record[5], record[11])}
                self.assertEqual([child_record[0] for child_record in record[11]],
                                 [STOPPED] * len(tasks))
                self.assertIn(core_address(xq.ReadRegister("pc")), pcs.values())
                self.assertEqual(pcs, {child: child_record[6]
                                       for child, child_record in zip(first[5], first[11])})
                # The kernel's blocks once each, and a frame for each waiting task.
                self.assertLessEqual(made.count("read_memory"), len(blocks) + len(tasks) - 1,
                                     made)


def nm_symbols(elf):
    listed = subprocess.run([freertos_fixture_paths.NM, elf], stdout=subprocess.PIPE,
                            check=True, text=True).stdout
    return {f[2]: int(f[0], 16) for f in (line.split() for line in listed.splitlines())
            if len(f) == 3}


# The kernel data a refresh reads: the current task, the lists it walks (the delayed lists through
# their pointers) and the control blocks, which hold the list items and the names.
KERNEL_DATA = ("pxCurrentTCB", "pxReadyTasksLists", "xPendingReadyList", "pxDelayedTaskList",
               "pxOverflowDelayedTaskList", "xDelayedTaskList1", "xDelayedTaskList2",
               "xSuspendedTaskList", "xTaskBlocks")


def kernel_blocks(elf):
    """The numbers of the BLOCK-byte cache blocks of the kernel data, by nm's sizes."""
    listed = subprocess.run([freertos_fixture_paths.NM, "-S", elf], stdout=subprocess.PIPE,
                            check=True, text=True).stdout
    sized = {f[3]: (int(f[0], 16), int(f[1], 16)) for f in (line.split()
                                                            for line in listed.splitlines())
             if len(f) == 4}
    blocks = set()
    missing = [name for name in KERNEL_DATA if name not in sized]
    if missing:
        raise AssertionError("the program has no %s" % ", ".join(missing))
    for name in KERNEL_DATA:
        address, size = sized[name]
        blocks.update(range(address // BLOCK, (address + size - 1) // BLOCK + 1))
    return blocks


if __name__ == "__main__":
    unittest.main()
