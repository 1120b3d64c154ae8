"""XQtiny run control from Python, through XQ-sim serving the simulated MIPS board in both byte
orders: run state names, stopping, running and single steps of the selected core, of named
targets and of a team of two cores. Single steps are checked against qemu-user running the Linux
build of the same stepping program under -singlestep."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard, elf_symbols, program_elf

# A core single-stepped runs a branch together with its delay slot; qemu logs the delay slot on
# a line of its own, with the branch bits of its hidden flags set.
QEMU_BRANCH_FLAGS = 0x3800
# The functions of the stepping program, compute (its entry) first.
STEPPED_FUNCTIONS = ("compute", "steps_mix")
# Steps from compute's entry that stay inside the stepped functions.
STEP_COUNTS = (1, 2, 5, 17, 40)


def message_of(error):
    return str(error).split(" in parameter '")[0]


def code_window(symbols):
    """The stepped functions' code: from the lowest address to the end of the last."""
    first = min(symbols[name][0] for name in STEPPED_FUNCTIONS)
    end = max(symbols[name][0] + symbols[name][1] for name in STEPPED_FUNCTIONS)
    return first, end


def qemu_step_offsets(endian):
    """The pcs qemu-user runs through in the Linux build of the stepping program, from compute's
    entry on and while they stay in the stepped functions, as offsets from the window's start;
    one per single step of a core."""
    suffix = "be" if endian == "big" else "le"
    program = program_elf("steps", endian).replace("_%s.elf" % suffix, "_%s_linux" % suffix)
    qemu = "qemu-mips" if endian == "big" else "qemu-mipsel"
    symbols = elf_symbols(program)
    first, end = code_window(symbols)
    folder = tempfile.mkdtemp(prefix="xqtiny_run_test_")
    try:
        log_file = os.path.join(folder, "qemu.log")
        subprocess.run([qemu, "-singlestep", "-d", "nochain,cpu", "-D", log_file, program],
                       check=True, stdout=subprocess.DEVNULL, env=program_environment())
        with open(log_file) as log:
            lines = log.read().splitlines()
    finally:
        shutil.rmtree(folder)
    offsets = []
    inside = False
    for line in lines:
        found = re.match(r"pc=0x([0-9a-f]+) .* ds ([0-9a-f]+) ", line)
        if not found:
            continue
        pc, flags = int(found.group(1), 16), int(found.group(2), 16)
        inside = inside or pc == symbols["compute"][0]
        if not inside or flags & QEMU_BRANCH_FLAGS:
            continue
        if not first <= pc < end:
            break
        offsets.append(pc - first)
    return symbols, offsets


class RunControlTest:
    """The tests of one byte order; a subclass names it."""

    endian = None

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian=cls.endian, program="steps").start()
        cls.symbols = elf_symbols(cls.board.elf)
        cls.linux_symbols, cls.qemu_offsets = qemu_step_offsets(cls.endian)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def setUp(self):
        self.tiny = XQscript.XQtiny(self.board.identifier)
        self.tiny.Run()

    def state(self):
        return self.tiny.GetState()[0]

    def enter_compute(self):
        """Stops the core and puts it at compute's entry, returning to the program's end loop."""
        tiny = self.tiny
        tiny.Stop()
        tiny.WriteRegisters(["pc", "ra", "sp"],
                            [self.symbols["compute"][0], self.symbols["_done"][0],
                             self.symbols["_stack_top"][0] - 16])

    def test_state_names_follow_the_core(self):
        tiny = self.tiny
        self.assertEqual(list(tiny.GetState()), ["running", 0, 0])
        tiny.Stop()
        name, pc, data = tiny.GetState()
        self.assertEqual((name, data), ("stopped", 0))
        self.assertEqual(pc, tiny.ReadRegister("pc"))
        self.assertTrue(self.symbols["_start"][0] <= pc < self.symbols["_stack_bottom"][0])
        tiny.Step()
        self.assertEqual(self.state(), "single_stepped")
        tiny.Run()
        self.assertEqual(self.state(), "running")

    def test_a_core_with_debugging_disabled(self):
        tiny = self.tiny
        self.assertIs(tiny.IsCoreEnabled(), True)
        tiny.EnableCore(False)
        try:
            self.assertEqual(self.state(), "debugging_disabled")
            self.assertIs(tiny.IsCoreEnabled(), False)
        finally:
            tiny.EnableCore(True)
        self.assertIs(tiny.IsCoreEnabled(), True)

    def test_the_code_stepped_is_qemus(self):
        """Preconditions of comparing pcs as offsets: the board's and the Linux build's stepped
        functions lie alike."""
        board_first, board_end = code_window(self.symbols)
        linux_first, linux_end = code_window(self.linux_symbols)
        self.assertEqual(board_end - board_first, linux_end - linux_first)
        for name in STEPPED_FUNCTIONS:
            self.assertEqual(self.symbols[name][0] - board_first,
                             self.linux_symbols[name][0] - linux_first)
        self.assertGreater(len(self.qemu_offsets), max(STEP_COUNTS))

    def test_steps_end_where_qemus_steps_end(self):
        """XQ-sim steps a core once per step request whatever its count (its SoCs take the count
        as a flag), so the steps here are requested one at a time, in each of the forms."""
        board_first, _ = code_window(self.symbols)
        forms = [lambda tiny: tiny.Step(), lambda tiny: tiny.Step(1),
                 lambda tiny: tiny.Step(1, [0]), lambda tiny: tiny.Step(1, "s0c0t0")]
        for count in STEP_COUNTS:
            with self.subTest(count=count):
                self.enter_compute()
                for i in range(count):
                    forms[i % len(forms)](self.tiny)
                name, pc, _ = self.tiny.GetState()
                self.assertEqual(name, "single_stepped")
                self.assertEqual(pc - board_first, self.qemu_offsets[count])

    def test_a_step_count_below_one_is_refused_before_anything_is_sent(self):
        self.enter_compute()
        for count in (0, -1, -(2 ** 31)):
            with self.subTest(count=count):
                with self.assertRaises(XQscript.Error) as raised:
                    self.tiny.Step(count)
                self.assertEqual(message_of(raised.exception), "count must be >= 1")
                self.assertEqual(list(self.tiny.GetState()),
                                 ["stopped", self.symbols["compute"][0], 0])

    def test_named_targets(self):
        tiny = self.tiny
        for targets in ([0], "s0c0t0", ["s0c0t0"], 0):
            with self.subTest(targets=targets):
                tiny.Stop(targets)
                self.assertEqual(self.state(), "stopped")
                tiny.Run(targets)
                self.assertEqual(self.state(), "running")

    def test_targets_that_do_not_convert_are_refused_and_nothing_is_sent(self):
        tiny = self.tiny
        # (targets, error class, message)
        cases = [
            ([200], XQscript.InvalidArgError,
             "Thread 200 is outside what this probe's requests carry (0 to 127)"),
            ([0, 2 ** 32], XQscript.InvalidArgError,
             "Thread 4294967296 is outside what this probe's requests carry (0 to 127)"),
            ("bogus", XQscript.Error, "Badly formatted thread id: bogus"),
            ("s0c0t0,", XQscript.Error, "Badly formatted thread id: "),
            (["s0c0t0", 1], XQscript.Error, "Badly formatted thread id: 1"),
        ]
        for targets, error, message in cases:
            with self.subTest(targets=targets):
                with self.assertRaises(error) as raised:
                    tiny.Stop(targets)
                self.assertEqual(message_of(raised.exception), message)
                self.assertEqual(self.state(), "running")


class BigEndianRunControlTest(RunControlTest, unittest.TestCase):
    endian = "big"


class LittleEndianRunControlTest(RunControlTest, unittest.TestCase):
    endian = "little"


class TeamTest(unittest.TestCase):
    """Two cores, each its own SoC of the board, stopped and run together."""

    BOTH = "s0c0t0,s1c0t0"

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(idcodes=(0x8A5C124F, 0x9A5C124F)).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def setUp(self):
        self.first = XQscript.XQtiny(self.board.identifier)
        self.second = XQscript.XQtiny(self.first)
        self.second.SetSoC(1)
        self.first.Run(self.BOTH)
        self.addCleanup(self.first.DeleteTeam, "all")

    def states(self):
        return [self.first.GetState()[0], self.second.GetState()[0]]

    def test_a_list_of_targets_stops_and_runs_both(self):
        self.first.Stop(self.BOTH)
        self.assertEqual(self.states(), ["stopped", "stopped"])
        self.first.Run(self.BOTH)
        self.assertEqual(self.states(), ["running", "running"])

    def test_a_team_stops_and_runs_together_until_deleted(self):
        team = self.first.CreateTeam(self.BOTH)
        self.assertRegex(team, r"^team\d+$")
        self.first.Stop()
        self.assertEqual(self.states(), ["stopped", "stopped"])
        self.second.Run()
        self.assertEqual(self.states(), ["running", "running"])
        self.first.DeleteTeam(team)
        self.first.Stop()
        self.assertEqual(self.states(), ["stopped", "running"])

    def test_team_texts_that_name_no_team_are_refused(self):
        for text in ("Team7", "team7a", "team", "team-1", " team7", "team 7", "",
                     "team99999999999"):
            with self.subTest(text=text):
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    self.first.DeleteTeam(text)
                self.assertEqual(message_of(raised.exception), "Badly formatted team id: " + text)


if __name__ == "__main__":
    unittest.main()
