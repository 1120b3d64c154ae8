"""The FreeRTOS-shaped program's oracle (freertos_oracle.py) against what the program is built to
do and against other tools: every build's debugging information is DWARF 4 and names its port
file (llvm-dwarfdump-14); gdb finds the tasks on the lists the scenario puts them on, each list's
count matching the items its ring holds; a waiting task's frame holds its marker plus each
register's number, its stack pointer lies just past the frame, its pc is the resume point of the
switch (objdump's instruction there) and gdb's backtrace from the frame runs from the switch to
the task's function; the board expectation names the tasks in the order the awareness finds
them. The build tree's freertos_fixture folder is in XQ_FREERTOS_FIXTURE_PATHS."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ["XQ_FREERTOS_FIXTURE_PATHS"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import freertos_fixture_paths  # noqa: E402
import freertos_frames  # noqa: E402
import freertos_oracle  # noqa: E402

MARKERS = {"Blinker": 0x11000000, "Sensor reader": 0x22000000, "Logger": 0x33000000,
           "Control loop": 0x44000000}
# The scenario at freertos_stop: the lists by the tasks' names, in ring order.
LISTS = {"pxReadyTasksLists[1]": ["Logger", "Control loop"], "*pxDelayedTaskList": ["Blinker"],
         "xSuspendedTaskList": ["Sensor reader"]}
TITLES = ["FreeRTOS Task 1: Control loop", "FreeRTOS Task 2: Logger", "FreeRTOS Task 3: Blinker",
          "FreeRTOS Task 4: Sensor reader"]
FUNCTIONS = {"Blinker": ["vPortYieldMarked", "prvYield", "vTaskDelay", "prvBlinkerTask"],
             "Sensor reader": ["vPortYieldMarked", "prvYield", "vTaskSuspend", "prvSensorTask"],
             "Logger": ["vPortYieldMarked", "prvYield", "taskYIELD", "prvLoggerTask"]}
# The registers that carry the marker in each layout (t9 and k0 are not kept by the PIC32
# frames; the struct gpctx keeps t9).
KEPT = {"pic32mz": [n for n in range(1, 29) if n not in (25, 26)],
        "pic32mx": [n for n in range(1, 29) if n not in (25, 26)],
        "gpctx": [n for n in range(1, 29) if n != 26]}
FRAME_BYTES = {"pic32mz": 160, "pic32mx": 132, "gpctx": 140}
STATUS = 0x0000FF01
# The switch's resume point reloads its seen pointer.
RESUME = re.compile(r"\blw\s+k0,36\(sp\)")


def tool(path, name):
    if not path:
        raise AssertionError("%s is needed for the test" % name)
    return path


def run(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True,
                          text=True).stdout


class FreertosOracleTest(unittest.TestCase):

    def setUp(self):
        self.rows = freertos_oracle.rows()
        self.assertEqual(len(self.rows), 8, sorted(self.rows))

    def test_debugging_information_names_the_port_file(self):
        dump = tool(freertos_fixture_paths.DWARFDUMP, "llvm-dwarfdump-14")
        for name, (_, _, _, _, port, board, linux) in self.rows.items():
            for program in (board, linux):
                with self.subTest(program=program):
                    info = run(dump, "--debug-info", program)
                    versions = set(re.findall(r"version = (0x[0-9a-f]+)", info))
                    self.assertEqual(versions, {"0x0004"})
                    units = re.findall(r'DW_TAG_compile_unit\s*\n(?:.*\n)*?\s*DW_AT_name\s*\("([^"]+)"\)',
                                       info)
                    ports = [unit for unit in units if os.path.basename(unit).lower() == "port.c"]
                    self.assertEqual(ports, [] if "m14k" in name else [port], units)
                    self.assertIn(port, units)

    def test_kernel_lists_frames_and_backtraces(self):
        objdump = tool(freertos_fixture_paths.OBJDUMP, "mips-linux-gnu-objdump")
        for name, (_, _, layout, _, _, _, linux) in self.rows.items():
            with self.subTest(build=name):
                kernel = freertos_oracle.kernel(name)
                names = {task["block"]: task["name"] for task in kernel["tasks"]}
                self.assertEqual(names[kernel["current"]], "Control loop")
                for text, held in kernel["lists"].items():
                    self.assertEqual([names[block] for block in held["tasks"]],
                                     LISTS.get(text, []), text)
                    self.assertEqual(held["count"], len(held["tasks"]), text)
                code = run(objdump, "-d", linux)
                for task in kernel["tasks"]:
                    if task["block"] == kernel["current"]:
                        self.assertNotIn("registers", task)
                        continue
                    self.check_frame(layout, task, code)

    def check_frame(self, layout, task, code):
        marker = MARKERS[task["name"]]
        registers = task["registers"]
        for number in KEPT[layout]:
            self.assertEqual(registers["r%d" % number], marker + number, number)
        self.assertEqual((registers["hi"], registers["lo"]), (marker + 64, marker + 65))
        self.assertEqual(registers["status"], STATUS)
        self.assertEqual(registers["r29"], task["top"] + FRAME_BYTES[layout])
        words = task["words"]
        if layout == "gpctx":
            # gdb's reading by member against the raw words: register n in word n - 1.
            for number in range(1, 32):
                if number != 29:
                    self.assertEqual(words[number - 1], registers["r%d" % number], number)
            self.assertEqual(registers["r26"], 0)
            self.assertEqual(words[31:35], [registers["pc"], marker + 64, marker + 65, STATUS])
        else:
            self.assertEqual(words[0], registers["r29"])
        if layout == "pic32mz":
            self.assertEqual(registers["dsp"], [marker + 0x100 + word for word in range(31, 38)])
        line = [line for line in code.splitlines()
                if line.strip().startswith("%x:" % registers["pc"])]
        self.assertEqual(len(line), 1, hex(registers["pc"]))
        self.assertRegex(line[0], RESUME)
        self.assertEqual([function for function, _ in task["backtrace"]],
                         FUNCTIONS[task["name"]])

    def test_board_expectation_orders_the_tasks_as_found(self):
        for name in ("freertos_pic32mz_le", "freertos_mips32_be"):
            with self.subTest(build=name):
                expected = freertos_oracle.board_expectation(name)
                self.assertEqual([task["title"] for task in expected["tasks"]], TITLES)
                self.assertEqual([task["running"] for task in expected["tasks"]],
                                 [True, False, False, False])
                symbols = freertos_oracle.symbols(expected["board"], freertos_fixture_paths.NM)
                stacks = symbols["xTaskStacks"][0]
                for index, task in enumerate(expected["tasks"][1:]):
                    registers = task["registers"]
                    self.assertGreater(registers["r29"], stacks)
                    self.assertLess(registers["r29"], stacks + 4 * 4096)
                    self.assertEqual(registers["pc"], task["frames"][0][0])
                    self.assertEqual(task["frames"][0][1], "vPortYieldMarked")
                    self.assertEqual(registers["pc"] - symbols["vPortYieldMarked"][0],
                                     task["frames"][0][2])


if __name__ == "__main__":
    unittest.main()
