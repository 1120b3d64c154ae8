"""The exchanges with the probe that XQ's target questions make, from python3 over XQ-sim serving
the simulated board, counted by a proxy between XQ and XQ-sim (testing/counting_proxy): XQ
connects to the proxy's port as it would to XQ-sim's, and the proxy counts the replies that pass
it, per command. An operation whose exchanges at a halt are fixed is held to them exactly, per
command; one whose count depends on the core's timing, to a bound a little above it; so a change
that adds exchanges fails under the operation's name; the values each answers are read
back through a second path (a second client of the probe, straight to XQ-sim, or the same
question asked again after the core changed).

- A halted core's registers: a script call that reads them again at the same halt exchanges what
  AGAIN_AT_THE_SAME_HALT says, and answers what the second client reads. A register write, a
  memory write, a step, a run and another client's move of the pc each make the next read go to
  the core's registers again, which then answers the core's new values.
- An expression's locals are read from the stack's blocks; at the same halt an evaluation again
  exchanges what AGAIN_AT_THE_SAME_HALT says; a write of a local makes the next evaluation read
  them again.
- A backtrace of the unwind fixture's recursion, a structure listing and an expression of the
  expression fixture, a hit of a breakpoint whose condition is false, and a one-MiB download,
  each within its bound; the download leaves every byte of every loaded section of the program
  in the board's memory, as objcopy gives them and the second client reads them.
"""
import contextlib
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                os.pardir, "testing", "counting_proxy"))

import XQscript  # noqa: E402
from counting_proxy import CountingProxy  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_sim_fixture import BoardPerClass, SimulatedBoard, elf_section, elf_symbols  # noqa: E402
from xq_sim_fixture import program_elf  # noqa: E402

GPRS = ["r%d" % n for n in range(32)] + ["pc"]
PC = 66
KSEG0_WORD = 0x80001000
# Command numbers of the probe protocol's requests.
SUSPEND = 33
INQUIRY = 35
READ_MEMORY = 36
WRITE_MEMORY = 37
WRITE_REGISTERS = 41
READ_REGISTERS = 42
READ_CORE_CONFIG = 50

# The exchanges of a call that asks, at the same halt, what an earlier call asked: the replies of
# each command it sends, per command number. Nothing XQ read in an earlier call is used again
# (another client may have run the core back to the same place or written it, which no answer of
# the probe shows), so such a call reads what it needs again: the core's state, its registers,
# and the code and stack blocks it unwinds from.
AGAIN_AT_THE_SAME_HALT = {
    # ReadRegisters of the GPRs and the pc.
    "registers": {INQUIRY: 1, READ_REGISTERS: 1},
    # EvaluateExpression of two locals of the halted frame: frame 0's code and stack blocks; the
    # locals come from the stack block the unwinding read.
    "locals": {INQUIRY: 1, READ_REGISTERS: 1, READ_MEMORY: 3},
    # FrameEvaluateSymbol of a global structure with its members: frame 0's blocks as for the
    # locals (the stack positioned at the frame), the structure in one read, and the structure its
    # pointer member points to, which the listing shows.
    "listing": {INQUIRY: 1, READ_REGISTERS: 1, READ_MEMORY: 5},
}

# A Stop of the running core and a read of its GPRs: Stop's status, which shows the core running,
# the suspend and the status that shows it halted; the read's status and the general block, the pc
# among its registers. The first read of a connection also reads the FIR, once the block's Status
# shows the FPU usable.
HALT_AND_GPRS = {INQUIRY: 3, SUSPEND: 1, READ_REGISTERS: 1}
HALT_AND_GPRS_FIRST = {INQUIRY: 3, SUSPEND: 1, READ_REGISTERS: 2}
# A backtrace asked frame by frame, per number of frames: each call's status and general block,
# and the blocks the unwinder reads to reach the frame: the recursion's code block, for each frame
# past the first the stack up to the end of its page, and once the frames reach the next page, that
# page's first stack block too.
BACKTRACE = {8: {INQUIRY: 8, READ_REGISTERS: 8, READ_MEMORY: 15},
             32: {INQUIRY: 32, READ_REGISTERS: 32, READ_MEMORY: 86}}
# An expression of globals: the call's status and one read of the word the text names, however
# often it names it; nothing has read the stack, so no register is needed to tell whether the word
# lies in it.
GLOBAL_WORD = {INQUIRY: 1, READ_MEMORY: 1}
# A hit: the stop's status and the general block, the condition's code and stack blocks, the
# instruction written back (the step over it decodes the bytes written, which nothing sent since
# can have changed), the step and its status, the word read again before the op-code goes back
# in, the op-code and the resume (10); a poll that finds the core stepping costs more, and how
# many do depends on the machine's load.
CONDITION_PER_HIT = 20
CONDITION_HITS = 20
# Memory reads of a hit whose condition is false: the code and stack blocks the stop's unwinding
# reads, the condition's parameter among them, and the word read again before the op-code goes
# back in after the step, which the step may have changed. The instruction the step decodes is the
# original just written back, which nothing sent since can have changed: it costs no read.
CONDITION_READS_PER_HIT = 3
# The reads of the run besides its false hits: the hit whose condition holds, where the core stays
# halted, and the evaluation after it (21 in all for 6 hits and 61 for 20).
CONDITION_READS_AT_THE_STOP = 6
CONDITION_READ_HITS = 6
# A download, the first load of the connection: the call's status, the stop the load posts and the
# status that shows the core halted, the general block (and, first in the connection, the FIR and
# the core's configuration), the sections in writes of the largest payload the probe takes, the
# entry point's registers written, and the block and the status read again after that write.
DOWNLOAD = {INQUIRY: 3, SUSPEND: 1, READ_REGISTERS: 3, READ_CORE_CONFIG: 1, WRITE_MEMORY: 35,
            WRITE_REGISTERS: 1}
# The same load again, verified: each section read back in reads of the largest reply.
DOWNLOAD_AND_VERIFY = {INQUIRY: 3, SUSPEND: 1, READ_REGISTERS: 2, WRITE_MEMORY: 35,
                       READ_MEMORY: 33, WRITE_REGISTERS: 1}
# LoadProgramFileEx options: download; download and verify; read the symbols.
LOAD = 0x1
LOAD_AND_VERIFY = 0x201
SYMBOLS = 0x2


def counted(proxy, operation):
    """(the replies that operation() had through the proxy, per command number, what it
    answered)."""
    tally, answer = proxy.counted(operation)
    return dict(tally.replies_by_command), answer


def total(cost):
    return sum(cost.values())


def again(case, times=1):
    """What AGAIN_AT_THE_SAME_HALT says of the case, for `times` calls."""
    return {command: replies * times for command, replies in AGAIN_AT_THE_SAME_HALT[case].items()}


def halt_through(xq, board, proxy):
    """Connects XQ to the board's probe through the proxy, with the whole address space open
    (XQ-sim is a hardware probe: its default memory map is the boot page alone), and halts the
    core."""
    xq.EnableAllMemory(board.identifier)
    xq.AddTarget(proxy.identifier, proxy.options())
    xq.Stop()
    if xq.IsRunning():
        raise AssertionError("the core of %s did not halt" % board.identifier)


@contextlib.contextmanager
def counted_board(elf=None, **board_options):
    """A simulated board (SimulatedBoard's options, running the ELF when one is given), a
    counting proxy before its XQ-sim, and an XQ connected through the proxy with the core
    halted: gives (xq, board, proxy)."""
    board = SimulatedBoard(**board_options)
    if elf is not None:
        board.elf = elf
    with board, CountingProxy(board.port) as proxy:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            halt_through(xq, board, proxy)
            yield xq, board, proxy
        finally:
            xq.Disconnect()


def int32(value):
    """A 32-bit word as the C int it holds."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def loaded_sections(elf):
    """(load address, contents) of each section the ELF's loader writes, as objdump lists them
    and objcopy gives their bytes."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-hw", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    sections = []
    for line in listing.splitlines():
        fields = line.split(None, 7)
        if len(fields) == 8 and fields[0].isdigit() and int(fields[2], 16) != 0 \
                and {"CONTENTS", "LOAD"} <= set(fields[7].replace(",", " ").split()):
            _, contents = elf_section(elf, fields[1])
            sections.append((int(fields[4], 16), contents))
    return sections


class XQKeptRegistersTest(BoardPerClass, unittest.TestCase):
    board_options = {"endian": "big"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxy = CountingProxy(cls.board.port).start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        super().tearDownClass()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        halt_through(self.xq, self.board, self.proxy)
        self.tiny = self.connect()

    def tearDown(self):
        self.xq.Disconnect()

    def direct(self):
        """The GPRs and the pc as the second client reads them."""
        return list(self.tiny.ReadRegisters(list(range(32)) + [PC]))

    def read(self):
        cost, values = counted(self.proxy, lambda: self.xq.ReadRegisters(GPRS))
        return cost, list(values)

    def test_the_registers_of_a_halt_are_read_once(self):
        xq = self.xq
        xq.Run()
        for expected in (HALT_AND_GPRS_FIRST, HALT_AND_GPRS):
            cost, values = counted(self.proxy, lambda: (xq.Stop(), xq.ReadRegisters(GPRS))[1])
            self.assertEqual(cost, expected)
            self.assertEqual(list(values), self.direct())
            xq.Run()
        xq.Stop()
        for _ in range(3):
            self.assertEqual(self.read(), (again("registers"), self.direct()))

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
            self.tiny.WriteRegisters([PC], [self.direct()[-1] + 4])

        for name, change in (("register write", write_register), ("memory write", write_memory),
                             ("step", step), ("run", run), ("another client", move_elsewhere)):
            with self.subTest(name):
                self.read()
                self.assertEqual(self.read()[0], again("registers"))
                change()
                cost, values = self.read()
                self.assertIn(READ_REGISTERS, cost)
                self.assertEqual(values, self.direct())
                self.assertEqual(self.read(), (again("registers"), self.direct()))
        xq.WriteRegister("r4", r4)
        self.assertEqual(self.tiny.ReadRegisters([4])[0], r4)


class XQTargetQuestionExchangesTest(unittest.TestCase):
    def test_a_backtrace_reads_its_memory_in_blocks(self):
        from xq_backtrace_board_test import ROWS, run_to_stop
        name = "unwind_o32_be_dwarf4_O2"
        with counted_board(ROWS[name][5], endian="big", core="mips32") as (xq, _, proxy):
            self.assertEqual(run_to_stop(xq, name), "")
            for frames, expected in BACKTRACE.items():
                with self.subTest(frames=frames):
                    # The frames, and the memory they were unwound from, go.
                    xq.WriteRegister("r8", xq.ReadRegister("r8"))
                    xq.ResetInternalMemoryCaches()
                    cost, functions = counted(
                        proxy, lambda: [xq.FrameDetails(level)[1] for level in range(frames)])
                    self.assertEqual(len(functions), frames)
                    self.assertEqual(functions[0], "unwind_stop")
                    self.assertEqual(cost, expected)
                    # Asked again at the same halt, each frame is unwound again from what the
                    # core holds now, at the same cost.
                    again_cost, same = counted(
                        proxy, lambda: [xq.FrameDetails(level)[1] for level in range(frames)])
                    self.assertEqual(same, functions)
                    self.assertEqual(again_cost, cost)

    @staticmethod
    def on_the_expression_fixture(check):
        """check(xq, the board, the proxy) with the board stopped at the expression fixture's
        stop line."""
        import xq_expression_table_board_test as board_test
        _, order, _, _, elf, _ = next(row for row in board_test.expr_fixture_paths.FIXTURES
                                      if row[0] == "expr_fixture_be_dwarf4_O0")
        helper = board_test.XQExpressionTableBoardTest(
            "test_every_fixture_matches_gdb_on_the_boards_core")
        helper.setUp()
        try:
            with counted_board(elf, endian="big" if order == "be" else "little",
                               tap_items=["ram=%d" % board_test.RAM_SIZE]) as (xq, board, proxy):
                helper.stop_in_the_fixture(xq, elf, elf_symbols(elf))
                check(xq, board, proxy)
        finally:
            helper.tearDown()

    def test_a_listing_and_an_expression_at_a_halt(self):
        def check(xq, board, proxy):
            xq.WriteRegister("r8", xq.ReadRegister("r8"))
            xq.ResetInternalMemoryCaches()
            # The first listing after the caches went costs what one at the same halt does.
            cost, first = counted(proxy,
                                  lambda: xq.FrameEvaluateSymbol(0, "g_sixteen", 0x22, 0, 0))
            self.assertEqual(cost, again("listing"))
            cost, same = counted(proxy,
                                 lambda: xq.FrameEvaluateSymbol(0, "g_sixteen", 0x22, 0, 0))
            self.assertEqual(same, first)
            self.assertEqual(cost, again("listing"))
            # Globals: the call's status and their memory; locals: as at any call at the halt.
            # Each value is what the second client reads of the words named.
            tiny = XQscript.XQtiny(board.identifier)

            def word(name):
                return int32(tiny.ReadMemory(int(xq.EvaluateExpression("&" + name), 0), 4))

            for text, expected, value in (
                    ("g_int", GLOBAL_WORD, word("g_int")),
                    ("g_int + g_int + g_int", GLOBAL_WORD, 3 * word("g_int")),
                    ("count + doubled", again("locals"), word("count") + word("doubled"))):
                with self.subTest(text):
                    cost, answer = counted(proxy, lambda: xq.EvaluateExpression(text))
                    self.assertEqual(cost, expected)
                    self.assertEqual(int(answer, 0), value)

        self.on_the_expression_fixture(check)

    def test_locals_come_from_the_stack_blocks_of_the_halt(self):
        def check(xq, board, proxy):
            tiny = XQscript.XQtiny(board.identifier)
            addresses = [int(xq.EvaluateExpression("&" + local), 0)
                         for local in ("count", "doubled")]
            kept = [tiny.ReadMemory(address, 4) for address in addresses]
            xq.EvaluateExpression("count + doubled")
            # At the same halt the evaluation answers what the second client reads.
            cost, value = counted(proxy, lambda: xq.EvaluateExpression("count + doubled"))
            self.assertEqual(cost, again("locals"))
            self.assertEqual(int(value, 0), int32(kept[0]) + int32(kept[1]))
            # A write of a local makes the next evaluation read the stack again.
            try:
                xq.WriteMemory(addresses[0], 1, 4, [kept[0] + 5])
                cost, value = counted(proxy, lambda: xq.EvaluateExpression("count + doubled"))
                self.assertIn(READ_MEMORY, cost)
                self.assertEqual(tiny.ReadMemory(addresses[0], 4), kept[0] + 5)
                self.assertEqual(int(value, 0), int32(kept[0] + 5) + int32(kept[1]))
            finally:
                xq.WriteMemory(addresses[0], 1, 4, [kept[0]])
            self.assertEqual(tiny.ReadMemory(addresses[0], 4), kept[0])

        self.on_the_expression_fixture(check)

    def test_a_hit_of_a_false_condition(self):
        import xq_breakpoint_condition_board_test as board_test
        elf = board_test.breakpoint_fixture_paths.PROGRAMS["be"][0]
        symbols = elf_symbols(elf)
        # The step over the breakpoint decodes the instruction this client wrote back: the
        # program's own word there, as gdb places the breakpoint and objcopy gives the code.
        placed = board_test.gdb_line_address(elf)
        text_start, text = elf_section(elf, ".text")
        original = text[placed - text_start:placed - text_start + 4]
        with counted_board(elf, endian="big") as (xq, board, proxy):
            tiny = XQscript.XQtiny(board.identifier)
            xq.LoadProgramFileEx(elf, True, SYMBOLS)
            try:
                for hits in (CONDITION_HITS, CONDITION_READ_HITS):
                    with self.subTest(hits=hits):
                        board_test.restart(xq, symbols)
                        made = xq.CreateBreakpoint(board_test.SOFTWARE, board_test.LOCATION)
                        xq.SetBreakpointConditionEx(made, 1, "i == %d" % hits, 1, 0)
                        polls = []

                        def run():
                            xq.Run()
                            while xq.IsRunning():
                                polls.append(1)
                            return xq.EvaluateSymbol("i")

                        cost, passes = counted(proxy, run)
                        self.assertEqual(passes, hits)
                        # Every false hit stepped over the original and went on: the second
                        # client reads the fixture's count of passes at the stop.
                        self.assertEqual(tiny.ReadMemory(symbols["bp_passes"][0], 4), hits)
                        xq.ClearAllBreakpoints()
                        self.assertEqual(bytes(tiny.ReadMemoryBlock(placed, 4, 0)), original)
                        # Each poll of the running core asks its state once: the hits' exchanges
                        # are the rest.
                        self.assertLessEqual(total(cost) - len(polls), CONDITION_PER_HIT * hits)
                        # The memory a hit reads, which no poll does: the condition's parameter
                        # comes from the stack block the stop's unwinding read.
                        self.assertLessEqual(cost.get(READ_MEMORY, 0),
                                             CONDITION_READS_PER_HIT * (hits - 1) +
                                             CONDITION_READS_AT_THE_STOP)
            finally:
                xq.ClearAllBreakpoints()

    def test_a_download_of_one_mib(self):
        elf = program_elf("download_big", "big")
        sections = loaded_sections(elf)
        self.assertGreater(max(len(contents) for _, contents in sections), 1 << 20)
        with counted_board(endian="big") as (xq, board, proxy):
            tiny = XQscript.XQtiny(board.identifier)
            for options, expected in ((LOAD, DOWNLOAD), (LOAD_AND_VERIFY, DOWNLOAD_AND_VERIFY)):
                with self.subTest(options=options):
                    # What the load must write is not there before it.
                    for address, contents in sections:
                        self.assertIs(tiny.FillMemory(address, len(contents), 0xA5, 1), True)
                        self.assertEqual(tiny.ReadMemoryBlock(address, 4, 0), b"\xa5" * 4)
                    cost, _ = counted(proxy, lambda: xq.LoadProgramFileEx(elf, False, options))
                    self.assertEqual(cost, expected)
                    # Every byte of every loaded section is in the board's memory.
                    for address, contents in sections:
                        self.assertEqual(bytes(tiny.ReadMemoryBlock(address, len(contents), 0)),
                                         contents, "the section at 0x%x" % address)


if __name__ == "__main__":
    unittest.main()
