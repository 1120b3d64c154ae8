"""The exchanges with the probe that XQ's target questions make, from python3 over XQ-sim serving
the simulated board, counted by the host's own count of the probe's replies (the diagnostic
file "XQ host exchanges", whose reading is no exchange). Each operation is held to a bound a
little above what it takes today, so that a change that adds exchanges fails under the
operation's name; the values each answers are read back through a second path (a second client
of the probe, or the same question asked again after the core changed).

- A halted core's registers are read once per halt: a script call that reads registers again
  at the same halt asks the core's state and nothing else, and answers what the second client
  reads. A register write, a memory write, a step, a run and another client's move of the pc
  each make the next read go to the core again, which then answers the core's new values.
- An expression's locals are read from the stack's blocks, read once per halt as the unwinder
  reads them; a write of a local makes the next evaluation read them again.
- A backtrace of the unwind fixture's recursion, a structure listing and an expression of the
  expression fixture, a hit of a breakpoint whose condition is false, and a one-MiB download,
  each within its bound.
"""
import unittest

import XQscript
from probe_exchanges import counted as transaction_log_exchanges
from xq_sim_fixture import BoardPerClass, SimulatedBoard, elf_section, elf_symbols, halted_core
from xq_sim_fixture import on_halted_board, program_elf

EXCHANGES = "XQ host exchanges"
GPRS = ["r%d" % n for n in range(32)] + ["pc"]
PC = 66
KSEG0_WORD = 0x80001000
# Bounds: today's count of each operation and a little room.
# The running core's status, the suspend, the halted status, the call's status and the general
# block, and the core's configuration once per connection.
HALT_AND_GPRS = 6
# The inquiry a call makes, and no register read.
GPRS_AT_THE_SAME_HALT = 1
# A backtrace asked frame by frame: each call's status, and beside them the general block and a
# few blocks of code and stack (the unwinder reads them through the call stack's blocks).
BACKTRACE_BLOCKS = 5
LISTING_FIRST = 8
LISTING_AGAIN = 3
# The call's status and a read of each object the text names.
EXPRESSION_PER_CALL = 3
# Locals of the halted frame: the call's status alone, once the stack was read at the halt.
LOCALS_AT_THE_SAME_HALT = 1
# A hit: the stop's status, the general block and Config5, the condition's memory, the step over
# the breakpoint and the resume (11 today); a poll that finds the core stepping costs more, and how
# many do depends on the machine's load.
CONDITION_PER_HIT = 20
CONDITION_HITS = 20
# Memory reads of a hit: the code and stack the stop's unwinding reads, the breakpoint's word
# taken out and checked, and put back after the step over it.
CONDITION_READS_PER_HIT = 4
CONDITION_READ_HITS = 6
DOWNLOAD = 48
DOWNLOAD_AND_VERIFY = 80


def counted(xq, operation):
    """The exchanges operation() makes with the probe of xq's target, and what it answers."""
    before = int(xq.GetDiagnosticFile(EXCHANGES))
    answer = operation()
    return int(xq.GetDiagnosticFile(EXCHANGES)) - before, answer


class XQKeptRegistersTest(BoardPerClass, unittest.TestCase):
    board_options = {"endian": "big"}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        halted_core(self.xq, self.board.identifier)
        self.tiny = self.connect()

    def tearDown(self):
        self.xq.Disconnect()

    def direct(self):
        """The GPRs and the pc as the second client reads them."""
        return [v & 0xFFFFFFFF for v in self.tiny.ReadRegisters(list(range(32)) + [PC])]

    def read(self):
        cost, values = counted(self.xq, lambda: self.xq.ReadRegisters(GPRS))
        return cost, [v & 0xFFFFFFFF for v in values]

    def test_the_registers_of_a_halt_are_read_once(self):
        xq = self.xq
        xq.Run()
        cost, values = counted(xq, lambda: (xq.Stop(), xq.ReadRegisters(GPRS))[1])
        self.assertLessEqual(cost, HALT_AND_GPRS)
        self.assertEqual([v & 0xFFFFFFFF for v in values], self.direct())
        for _ in range(3):
            self.assertEqual(self.read(), (GPRS_AT_THE_SAME_HALT, self.direct()))

    def test_each_change_of_the_core_reads_its_registers_again(self):
        xq = self.xq
        r4 = xq.ReadRegister("r4")
        word = xq.ReadMemoryBlock(KSEG0_WORD, 1, 4)

        def write_register():
            xq.WriteRegister("r4", r4 ^ 0x5A5A)

        def write_memory():
            xq.WriteMemory(KSEG0_WORD, 1, 4, word)

        def step():
            self.assertIs(xq.Step(), True)

        def run():
            xq.Run()
            xq.Stop()

        def move_elsewhere():
            # The second client moves the pc of the halted core: the inquiry shows the change.
            self.tiny.WriteRegisters([PC], [(self.direct()[-1] + 4)])

        for name, change in (("register write", write_register), ("memory write", write_memory),
                             ("step", step), ("run", run), ("another client", move_elsewhere)):
            with self.subTest(name):
                self.read()
                self.assertEqual(self.read()[0], GPRS_AT_THE_SAME_HALT)
                change()
                cost, values = self.read()
                self.assertGreater(cost, GPRS_AT_THE_SAME_HALT)
                self.assertEqual(values, self.direct())
                self.assertEqual(self.read(), (GPRS_AT_THE_SAME_HALT, self.direct()))
        xq.WriteRegister("r4", r4)
        self.assertEqual(self.tiny.ReadRegisters([4])[0] & 0xFFFFFFFF, r4 & 0xFFFFFFFF)


class XQTargetQuestionExchangesTest(unittest.TestCase):
    def test_a_backtrace_reads_its_memory_in_blocks(self):
        from xq_backtrace_board_test import run_to_stop

        def check(xq, identifier):
            self.assertEqual(run_to_stop(xq, "unwind_o32_be_dwarf4_O2"), "")
            for frames in (8, 32):
                with self.subTest(frames=frames):
                    # The frames, and the memory they were unwound from, go.
                    xq.WriteRegister("r8", xq.ReadRegister("r8"))
                    xq.ResetInternalMemoryCaches()
                    cost, functions = counted(
                        xq, lambda: [xq.FrameDetails(level)[1] for level in range(frames)])
                    self.assertEqual(len(functions), frames)
                    self.assertEqual(functions[0], "unwind_stop")
                    self.assertLessEqual(cost, frames + BACKTRACE_BLOCKS)
                    again, same = counted(
                        xq, lambda: [xq.FrameDetails(level)[1] for level in range(frames)])
                    self.assertEqual(same, functions)
                    self.assertLessEqual(again, frames)

        from xq_backtrace_board_test import ROWS
        on_halted_board("big", "mips32", ROWS["unwind_o32_be_dwarf4_O2"][5], check)

    @staticmethod
    def on_the_expression_fixture(check):
        """check(xq, the board) with the board stopped at the expression fixture's stop line."""
        import xq_expression_table_board_test as board_test
        _, order, _, _, elf, _ = next(row for row in board_test.expr_fixture_paths.FIXTURES
                                      if row[0] == "expr_fixture_be_dwarf4_O0")
        helper = board_test.XQExpressionTableBoardTest(
            "test_every_fixture_matches_gdb_on_the_boards_core")
        helper.setUp()

        def stopped(xq):
            helper.stop_in_the_fixture(xq, elf, elf_symbols(elf))
            check(xq, helper.board)

        try:
            helper.on_board(order, elf, stopped)
        finally:
            helper.tearDown()

    def test_a_listing_and_an_expression_at_a_halt(self):
        def check(xq, board):
            xq.WriteRegister("r8", xq.ReadRegister("r8"))
            xq.ResetInternalMemoryCaches()
            cost, first = counted(xq, lambda: xq.FrameEvaluateSymbol(0, "g_sixteen", 0x22, 0, 0))
            self.assertLessEqual(cost, LISTING_FIRST)
            cost, again = counted(xq, lambda: xq.FrameEvaluateSymbol(0, "g_sixteen", 0x22, 0, 0))
            self.assertEqual(again, first)
            self.assertLessEqual(cost, LISTING_AGAIN)
            for text in ("g_int", "g_int + g_int + g_int", "count + doubled"):
                with self.subTest(text):
                    cost, value = counted(xq, lambda: xq.EvaluateExpression(text))
                    self.assertLessEqual(cost, EXPRESSION_PER_CALL)
                    self.assertEqual(counted(xq, lambda: xq.EvaluateExpression(text))[1], value)

        self.on_the_expression_fixture(check)

    def test_locals_come_from_the_stack_blocks_of_the_halt(self):
        def check(xq, board):
            tiny = XQscript.XQtiny(board.identifier)
            addresses = [int(xq.EvaluateExpression("&" + local), 0) & 0xFFFFFFFF
                         for local in ("count", "doubled")]
            kept = [tiny.ReadMemory(address, 4) for address in addresses]
            xq.EvaluateExpression("count + doubled")
            # At the same halt the call asks the core's state and nothing else, and answers what
            # the second client reads.
            cost, total = counted(xq, lambda: xq.EvaluateExpression("count + doubled"))
            self.assertEqual(cost, LOCALS_AT_THE_SAME_HALT)
            self.assertEqual(int(total, 0) & 0xFFFFFFFF, (kept[0] + kept[1]) & 0xFFFFFFFF)
            # A write of a local makes the next evaluation read the stack again.
            try:
                xq.WriteMemory(addresses[0], 1, 4, [kept[0] + 5])
                cost, total = counted(xq, lambda: xq.EvaluateExpression("count + doubled"))
                self.assertGreater(cost, LOCALS_AT_THE_SAME_HALT)
                self.assertEqual(tiny.ReadMemory(addresses[0], 4), kept[0] + 5)
                self.assertEqual(int(total, 0) & 0xFFFFFFFF, (kept[0] + 5 + kept[1]) & 0xFFFFFFFF)
            finally:
                xq.WriteMemory(addresses[0], 1, 4, [kept[0]])
            self.assertEqual(tiny.ReadMemory(addresses[0], 4), kept[0])

        self.on_the_expression_fixture(check)

    def test_a_hit_of_a_false_condition(self):
        import xq_breakpoint_condition_board_test as board_test
        with board_test.fixture_on_board("be") as (xq, symbols):
            board_test.restart(xq, symbols)
            made = xq.CreateBreakpoint(board_test.SOFTWARE, board_test.LOCATION)
            xq.SetBreakpointConditionEx(made, 1, "i == %d" % CONDITION_HITS, 1, 0)

            polls = []

            def run():
                xq.Run()
                while xq.IsRunning():
                    polls.append(1)
                return xq.EvaluateSymbol("i")

            cost, passes = counted(xq, run)
            self.assertEqual(passes, CONDITION_HITS)
            # Each poll of the running core asks its state once: the hits' exchanges are the rest.
            self.assertLessEqual(cost - len(polls), CONDITION_PER_HIT * CONDITION_HITS)

            # The memory a hit reads, which no poll does: the condition's parameter comes from
            # the stack block the stop's unwinding read.
            board_test.restart(xq, symbols)
            made = xq.CreateBreakpoint(board_test.SOFTWARE, board_test.LOCATION)
            xq.SetBreakpointConditionEx(made, 1, "i == %d" % CONDITION_READ_HITS, 1, 0)
            names = transaction_log_exchanges(xq, xq.GetConnectedProbes()[0], run)
            self.assertEqual(xq.EvaluateSymbol("i"), CONDITION_READ_HITS)
            self.assertLessEqual(names.count("read_memory"),
                                 CONDITION_READS_PER_HIT * CONDITION_READ_HITS + 2)

    def test_a_download_of_one_mib(self):
        elf = program_elf("download_big", "big")
        board = SimulatedBoard(endian="big").start()
        try:
            xq = XQscript.CreateXQ()
            xq.Disconnect()
            halted_core(xq, board.identifier)
            try:
                for options, bound in ((0x1, DOWNLOAD), (0x201, DOWNLOAD_AND_VERIFY)):
                    with self.subTest(options=options):
                        cost, _ = counted(xq, lambda: xq.LoadProgramFileEx(elf, False, options))
                        self.assertLessEqual(cost, bound)
                # The image is in the board's memory, as objcopy gives its end.
                address, contents = elf_section(elf, ".data")
                self.assertGreater(len(contents), 1 << 20)
                self.assertEqual(bytes(xq.ReadMemoryBlock(address + len(contents) - 256, 256, 0)),
                                 contents[-256:])
            finally:
                xq.Disconnect()
        finally:
            board.stop()


if __name__ == "__main__":
    unittest.main()
