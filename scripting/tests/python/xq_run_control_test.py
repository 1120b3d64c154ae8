"""XQ's run control from python3, on XQ-sim serving the simulated board: stopping and running the
core, the answers for a core already in the wanted state, lists of threads, runs to an address,
single steps checked against objdump's listing of the same program, resets, and the thread
status record. XQ reaches each board's probe through a counting proxy (probe_exchanges), which
records the exchanges of a run to an address."""
import re
import subprocess
import time
import unittest

import XQscript
from probe_exchanges import CountedBoards
from program_environment import program_environment
from xq_sim_fixture import EachBoard, address_text, core_address, elf_symbols, program_elf

# The board's MIPS32 cores are served by the 64-bit MIPS thread class: the addresses the status
# record reports are the core's 32-bit addresses sign-extended.
RESET_VECTOR = core_address(0xBFC00000)


def listing(elf):
    """The program's instructions as objdump -d lists them: address (as the thread reports it;
    in MIPS16e code without the ISA bit) to (mnemonic, operands, size, compressed)."""
    text = subprocess.run(["mips-linux-gnu-objdump", "-d", elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    found = {}
    for line in text.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f]{8}|(?:[0-9a-f]{4} )+)\s*\t(\S+)\s*(.*)$",
                         line)
        if match:
            units = match.group(2).split()
            found[core_address(int(match.group(1), 16))] = (
                match.group(3), match.group(4), 2 * len(units) if len(units[0]) == 4 else 4,
                len(units[0]) == 4)
    return found


def successors(instructions, pc):
    """Where one step from pc may end: past a branch or jump and its delay slot, at the target
    it names (any instruction for a jump through a register); else at the next instruction.
    MIPS16e branches have no delay slot, nor do its compact jumps (JRC, JALRC)."""
    mnemonic, operands, size, compressed = instructions[pc]
    if mnemonic[0] not in "bj" or mnemonic == "break":
        return {pc + size}
    if mnemonic in ("jr", "jalr", "jr.hb", "jalr.hb", "jrc", "jalrc"):
        return set(instructions)
    target = re.search(r"([0-9a-f]+) <", operands)
    past = pc + size if compressed and mnemonic[0] == "b" else pc + size + (
        instructions[pc + size][2] if pc + size in instructions else 4)
    return {past, core_address(int(target.group(1), 16))} if target else {past}


# Options of LoadProgramFileEx: read the program file's symbols only.
READ_SYMBOLS = 0x2


class XQRunControlTest(CountedBoards, EachBoard, unittest.TestCase):
    # One board of each byte order, then two cores each behind its own TAP: two SoCs of one
    # probe.
    board_variants = ({"endian": "big"}, {"endian": "little"},
                      {"idcodes": (0x1A5C124F, 0x2B6D224F)})

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pair = cls.boards[2]

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def connect(self, board):
        """Connects the board's probe; its first core is the current target, and runs (the
        boards are shared by the tests, which leave them halted or running)."""
        self.xq.EnableAllMemory(board.identifier)
        targets = self.add_target(board)
        self.assertEqual(self.xq.GetCurrentTarget(), targets[0])
        self.xq.Run()
        self.assertTrue(self.xq.IsRunning())
        return targets[0]

    def halts(self):
        """Whether the core comes to a halt on its own within a minute."""
        deadline = time.monotonic() + 60
        while self.xq.IsRunning() and time.monotonic() < deadline:
            pass
        return not self.xq.IsRunning()

    def pc(self):
        record = self.xq.GetThreadStatus()
        self.assertIsInstance(record[6], int)
        return record[6]

    def test_stop_and_run(self):
        xq = self.xq
        for board in self.boards[:2]:
            with self.subTest(endian=board.endian):
                thread = self.connect(board)
                self.assertTrue(xq.IsRunning())
                self.assertTrue(xq.Stop())
                self.assertFalse(xq.IsRunning())
                self.assertFalse(xq.IsTargetRunning(thread))
                # Halted already: false, not an error.
                self.assertFalse(xq.Stop())
                self.assertFalse(xq.StopTarget(thread))
                self.assertIn(self.pc(), listing(board.elf))
                # The program counts while it runs, and only then.
                counter = elf_symbols(board.elf)["demo_counter"][0]
                before = xq.ReadLong(counter)
                self.assertEqual(xq.ReadLong(counter), before)
                self.assertTrue(xq.Run())
                self.assertTrue(xq.IsRunning())
                self.assertFalse(xq.Run())
                self.assertFalse(xq.RunTarget(thread))
                # A step needs a halted core.
                with self.assertRaises(XQscript.ExecutionStateError) as caught:
                    xq.Step()
                self.assertEqual(str(caught.exception),
                                 "Failed to Step target %s the target is already running" % thread)
                self.assertTrue(xq.IsRunning())
                self.assertEqual(xq.StopAllTargets(), 1)
                self.assertEqual(xq.StopAllTargets(), 0)
                self.assertEqual(xq.RunAllTargets(), 1)
                self.assertTrue(xq.StopAllThreads())
                self.assertFalse(xq.IsRunning())
                self.assertGreater(xq.ReadLong(counter), before)
                self.assertTrue(xq.RunAllThreads(False))
                self.assertTrue(xq.IsRunning())
                xq.Disconnect()

    def test_lists_of_threads(self):
        xq = self.xq
        thread = self.connect(self.boards[0])
        for wrong in ([], thread, 7):
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.Run(wrong)
            self.assertEqual(str(caught.exception), "Run expects either no arguments (run current "
                             "thread) or a list of threads to run")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.Stop(wrong)
            self.assertEqual(str(caught.exception), "Stop expects either no arguments (stop "
                             "current thread) or a list of threads to stop")
        self.assertTrue(xq.Stop([thread]))
        self.assertFalse(xq.IsRunning())
        self.assertTrue(xq.Run([thread]))
        self.assertTrue(xq.IsRunning())
        self.assertTrue(xq.Stop(None))
        self.assertFalse(xq.IsRunning())

    def test_threads_of_two_cores(self):
        xq = self.xq
        xq.EnableAllMemory(self.pair.identifier)
        threads = xq.AddTarget(self.pair.identifier)
        self.assertEqual(len(threads), 2)
        xq.RunAllTargets()
        running = lambda: [xq.IsTargetRunning(thread) for thread in threads]
        self.assertEqual(running(), [True, True])
        # One batch per core.
        self.assertTrue(xq.Stop(threads))
        self.assertEqual(running(), [False, False])
        self.assertTrue(xq.Run(threads[1:]))
        self.assertEqual(running(), [False, True])
        self.assertTrue(xq.Run(threads))
        self.assertEqual(running(), [True, True])
        self.assertTrue(xq.StopTarget(threads[0]))
        self.assertEqual(running(), [False, True])
        self.assertEqual(xq.StopAllTargets(), 1)
        self.assertEqual(running(), [False, False])
        self.assertEqual(xq.RunAllTargets(), 2)
        self.assertEqual(running(), [True, True])

    def test_run_to_address_and_steps(self):
        xq = self.xq
        for board in self.boards[:2]:
            with self.subTest(endian=board.endian):
                self.connect(board)
                instructions = listing(board.elf)
                tick = elf_symbols(board.elf)["demo_tick"][0]
                with self.assertRaises(XQscript.ExecutionStateError) as caught:
                    xq.RunToAddress(tick)
                self.assertTrue(str(caught.exception).startswith(
                    "Failed to run to address to address %s target " % address_text(tick)))
                self.assertTrue(xq.Stop())
                self.assertIsNone(xq.RunToAddress(tick))
                self.assertTrue(self.halts())
                stepped = [self.pc()]
                self.assertEqual(stepped[0], core_address(tick))
                # Run to the address the core is halted at, given as nm prints it: the core
                # steps once off the address, the breakpoint goes in, and the core runs at full
                # speed once round the loop, which counts one tick, and halts there again on the
                # breakpoint. The probe sees two resumes (the step, the run) among a handful of
                # exchanges besides the status polls; a round of single steps takes hundreds.
                counter = elf_symbols(board.elf)["demo_counter"][0]
                before = xq.ReadLong(counter)
                made = self.exchanges(board, lambda: (
                    self.assertIsNone(xq.RunToAddress(tick)), self.assertTrue(self.halts())))
                self.assertEqual(made.count("resume"), 2, made)
                self.assertLess(len([name for name in made if name != "inquiry"]), 20, made)
                self.assertEqual(xq.GetThreadStatus()[4],
                                 "RUN to 0x%016x-COMPLETED [SOFT-BREAK]" % tick)
                self.assertEqual(self.pc(), core_address(tick))
                self.assertEqual(xq.ReadLong(counter), before + 1)
                for n in range(40):
                    self.assertIs(xq.Step(), True)
                    self.assertTrue(self.halts())
                    stepped.append(self.pc())
                    self.assertIn(stepped[-1], successors(instructions, stepped[-2]),
                                  "step %d from 0x%x" % (n, stepped[-2]))
                # The loop came round to the function again.
                self.assertGreaterEqual(stepped.count(core_address(tick)), 2)
                # With the program's symbols, back at demo_tick's entry, StepReturn runs to the
                # caller's return address, the value ra holds there, in main.
                xq.LoadProgramFileEx(program_elf("demo_debug", board.endian), False,
                                     READ_SYMBOLS)
                self.assertIsNone(xq.RunToAddress(tick))
                self.assertTrue(self.halts())
                self.assertEqual(self.pc(), core_address(tick))
                returned = xq.ReadRegister("ra")
                self.assertIs(xq.StepReturn(), True)
                self.assertTrue(self.halts())
                # ra as the 32-bit core holds it; the status's pc, as the 64-bit thread holds
                # addresses, is that address sign-extended.
                self.assertEqual(returned >> 32, 0, hex(returned))
                self.assertEqual(self.pc(), core_address(returned))
                self.assertEqual(xq.FrameDetails(0)[1], "main")
                # main(void) has no parameters: no argument registers stand in for them.
                self.assertEqual(list(xq.FrameArguments(0)), [])
                xq.Disconnect()

    def test_resets(self):
        xq = self.xq
        board = self.boards[1]
        thread = self.connect(board)
        xq.SoftReset()
        self.assertTrue(xq.IsRunning())
        xq.HardReset()
        self.assertEqual(xq.GetCurrentTarget(), thread)
        self.assertTrue(xq.IsRunning())
        self.assertTrue(xq.CanSetHaltAfterReset())
        self.assertFalse(xq.GetHaltAfterReset())
        xq.SetHaltAfterReset(True)
        self.assertTrue(xq.GetHaltAfterReset())
        try:
            for reset in (xq.HardReset, xq.SoftReset):
                reset()
                self.assertFalse(xq.IsRunning())
                self.assertEqual(self.pc(), RESET_VECTOR)
        finally:
            xq.SetHaltAfterReset(False)
        self.assertTrue(xq.Run())
        xq.AcknowledgeReset("")
        xq.AcknowledgeReset("", False)
        xq.AcknowledgeReset(board.identifier)

    def test_thread_status(self):
        xq = self.xq
        self.connect(self.boards[0])
        running = xq.GetThreadStatus()
        self.assertEqual(len(running), 13)
        self.assertTrue(running[0] == 9 or running[1] in (11, 12, 13))
        self.assertIsNone(running[6])
        self.assertEqual(running[7:10], [0, None, False])
        self.assertTrue(xq.Stop())
        halted = xq.GetThreadStatus()
        self.assertEqual(len(halted), 13)
        self.assertNotEqual(halted[0], 9)
        self.assertTrue(halted[4].startswith("STOP-COMPLETED ["), halted[4])
        self.assertEqual(halted[5], [])
        self.assertIn(halted[6], listing(self.boards[0].elf))
        # The thread's call stack has the innermost frame only: frame 0 is selected, its value
        # is the thread's address, and a step out is offered.
        self.assertEqual(halted[7:10], [0, halted[6], True])
        self.assertEqual(halted[11:13], [[], 0])
        # The events queued since the last record, each its kind, value and text; the stop
        # brought some. They are taken once: the next record has none, and is otherwise the same.
        self.assertTrue(halted[10])
        for kind, value, text in halted[10]:
            self.assertIsInstance(kind, int)
            self.assertIsInstance(text, str)
        again = xq.GetThreadStatus()
        self.assertEqual(again[10], [])
        self.assertEqual(again[:10] + again[11:], halted[:10] + halted[11:])
        methods = xq.GetSteppingMethods()
        self.assertEqual(len(methods), 5)
        self.assertTrue(all(isinstance(m, bool) for m in methods))


if __name__ == "__main__":
    unittest.main()
