"""The FreeRTOS awareness on the simulated board through XQ from python3, with the FreeRTOS-shaped
program (testing/freertos_fixture) run to freertos_stop: Control loop runs, Logger waits on the
ready list, Blinker on the delayed list and Sensor reader on the suspended list, each in the
frame of its build's port. Against gdb-multiarch reading the kernel's lists and frames in the
program's Linux build stopped at the same function under qemu-user (freertos_oracle.py carries
gdb's addresses over to the board build by nm's symbols):
- switched on at the stop, the awareness makes the core's OS FreeRTOS (kind 6), and the core's
  child threads are the tasks, numbered in the order the awareness finds them (the current task,
  the ready lists, the delayed list, the suspended list), announced with gdb's names;
- XQ's evaluator reads every kernel list as gdb does (count and owners);
- every register the awareness takes from a waiting task's frame is gdb's value of it, and those
  that carry data are the task's marker plus the register's number, as the task loaded them;
- each waiting task's backtrace is gdb's, frame by frame, from the switch to the task function;
- a register written through the waiting Logger reads back from it and from its frame's word in
  memory, and Logger, run on until freertos_resumed, stores the written value as the register it
  resumed with;
- the running task's registers and frames are the core's own.
Every build: the PIC32MZ, PIC32MX and struct gpctx ports, and the port file of another name on
the board's microMIPS core (M14K), which takes the PIC32MZ frame; both byte orders."""
import os
import sys
import unittest

import XQscript  # noqa: F401
from xq_sim_fixture import announced_names, build_directory, core_address, halts
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "freertos_fixture")
sys.path.insert(0, FIXTURES)
import freertos_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(freertos_fixture_paths.SOURCE))
import freertos_oracle  # noqa: E402

SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
FREERTOS_KIND = 6
MARKERS = {"Blinker": 0x11000000, "Sensor reader": 0x22000000, "Logger": 0x33000000}
TASK_FUNCTIONS = {"Blinker": "prvBlinkerTask", "Sensor reader": "prvSensorTask",
                  "Logger": "prvLoggerTask"}
# The registers the awareness takes from a frame, and those of them that carry the marker.
PIC32_READ = ["r%d" % n for n in list(range(1, 18)) + [27, 28, 29, 30, 31]] + ["pc"]
GPCTX_READ = ["r%d" % n for n in range(1, 32)] + ["hi", "lo", "pc"]
DATA = {"pic32mz": [n for n in list(range(1, 18)) + [27, 28]],
        "pic32mx": [n for n in list(range(1, 18)) + [27, 28]],
        "gpctx": [n for n in range(1, 29) if n != 26]}
READ = {"pic32mz": PIC32_READ, "pic32mx": PIC32_READ, "gpctx": GPCTX_READ}
# The frame word that keeps s0 (r16).
S0_WORD = {"pic32mz": 27, "pic32mx": 27, "gpctx": 15}
LOGGER = 2
SEEN_WORDS = 34
WRITTEN = 0x5A5A0016


def task_number(title):
    """The number of a title "FreeRTOS Task <number>: <name>"."""
    return int(title.split(" ")[2].rstrip(":"))


class XQFreertosBoardTest(unittest.TestCase):
    maxDiff = None

    def test_tasks_registers_backtraces_and_writes_match_gdb(self):
        rows = freertos_oracle.rows()
        self.assertEqual(len(rows), 8, sorted(rows))
        for name, (_, order, _, profile, _, board, _) in sorted(rows.items()):
            with self.subTest(build=name):
                expected = freertos_oracle.board_expectation(name)
                xq_sim_fixture.on_halted_board("big" if order == "be" else "little", "mips32",
                                               board, lambda xq, _: self.check(xq, expected),
                                               tap_items=("profile=" + profile,))

    def check(self, xq, expected):
        core = xq.GetCurrentTarget()
        # The load alone leaves the awareness of FreeRTOS off (the program's .bss still holds the
        # lists of the run the board made before it was halted).
        xq.LoadProgramFileEx(expected["board"], False, DOWNLOAD_AND_SYMBOLS)
        self.assertEqual(xq.GetOSInfo()[0], 0)
        xq.WriteRegister("pc", core_address(expected["start"]))
        made = xq.CreateBreakpoint(SOFTWARE, "freertos_stop")
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        self.assertEqual(xq.ReadRegister("pc"), expected["stop"])
        # Switched on at the stop (the answer: it was off), the awareness takes the program's
        # FreeRTOS (its xTaskCreate) and finds the tasks.
        self.assertEqual(xq.SetOSFeature(core, FREERTOS_KIND, 0, 1), 0)
        self.assertEqual(xq.GetOSInfo()[0], FREERTOS_KIND)
        self.check_lists(xq, expected)
        core_frames = xq.FrameAllDetails()
        core_pc, core_sp = xq.ReadRegister("pc"), xq.ReadRegister("sp")

        status = xq.GetThreadStatus()
        children = xq.GetChildThreads()
        tasks = expected["tasks"]
        self.assertEqual(children, status[5])
        names = announced_names(status)
        # The task numbers of the titles give the order the tasks were found in.
        self.assertEqual(sorted(names.values(), key=task_number), [task["title"] for task in tasks])
        by_title = {title: child for child, title in names.items()}
        children = [by_title[task["title"]] for task in tasks]
        layout = expected["layout"]
        for child, task in zip(children, tasks):
            xq.SelectTarget(child)
            with self.subTest(task=task["title"]):
                if task["running"]:
                    self.assertEqual(xq.ReadRegister("pc"), core_pc)
                    self.assertEqual(xq.ReadRegister("sp"), core_sp)
                    self.assertEqual(xq.FrameAllDetails(), core_frames)
                    continue
                shown = {register: xq.ReadRegister(register) for register in READ[layout]}
                self.assertEqual(shown, {register: task["registers"][register]
                                         for register in READ[layout]})
                marker = MARKERS[task["name"]]
                self.assertEqual({n: shown["r%d" % n] for n in DATA[layout]},
                                 {n: marker + n for n in DATA[layout]})
                frames = [list(frame[:3]) for frame in xq.FrameAllDetails()]
                self.assertEqual(frames, [[core_address(address), function, offset]
                                          for address, function, offset in task["frames"]])
                self.assertEqual(frames[-1][1], TASK_FUNCTIONS[task["name"]])
        xq.SelectTarget(core)
        self.check_write(xq, core, children, expected)

    def check_lists(self, xq, expected):
        """Each kernel list as XQ's evaluator reads it in the board build: gdb's count of items
        and, item by item around the ring, gdb's owners (control blocks, as the core's thread
        class gives addresses)."""
        for text, held in sorted(expected["lists"].items()):
            with self.subTest(list=text):
                self.assertEqual(int(xq.EvaluateExpression("(%s).uxNumberOfItems" % text)),
                                 held["count"])
                item = "(%s).xListEnd.pxNext" % text
                owners = []
                for _ in held["tasks"]:
                    owners.append(int(xq.EvaluateExpression(
                        "((struct xLIST_ITEM *) %s)->pvOwner" % item)))
                    item = "((struct xLIST_ITEM *) %s)->pxNext" % item
                self.assertEqual(owners, [core_address(block) for block in held["tasks"]])

    def check_write(self, xq, core, children, expected):
        """s0 written through the waiting Logger lands in its frame's word, which the core reads
        back from memory; run on, Logger resumes with it and stores it in its row of seen
        registers, beside the marker values of the registers not written."""
        titles = [task["title"] for task in expected["tasks"]]
        index = titles.index("FreeRTOS Task 2: Logger")
        logger = expected["tasks"][index]
        layout = expected["layout"]
        slot = core_address(logger["top"] + 4 * S0_WORD[layout])
        xq.SelectTarget(children[index])
        self.assertIs(xq.WriteRegister("r16", WRITTEN), True)
        self.assertEqual(xq.ReadRegister("r16"), WRITTEN)
        xq.SelectTarget(core)
        self.assertEqual(list(xq.ReadMemoryBlock(slot, 1, 4)), [WRITTEN])
        made = xq.CreateBreakpoint(SOFTWARE, "freertos_resumed")
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        xq.SelectTarget(core)
        self.assertEqual(xq.ReadRegister("pc"), expected["resumed"])
        seen = list(xq.ReadMemoryBlock(core_address(expected["seen"] + 4 * SEEN_WORDS * LOGGER),
                                       SEEN_WORDS, 4))
        marker = MARKERS["Logger"]
        wanted = {n: marker + n for n in DATA[layout]}
        wanted[16] = WRITTEN
        self.assertEqual({n: seen[n] for n in DATA[layout]}, wanted)


if __name__ == "__main__":
    unittest.main()
