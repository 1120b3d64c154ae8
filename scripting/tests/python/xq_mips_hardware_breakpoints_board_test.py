"""MIPS hardware breakpoints from python3 on XQ-sim serving the simulated board as a BusBlaster,
a probe whose cores' EJTAG comparators the thread programs: big-endian behind the FTDI chip of
the stand-in libusb (XQ-sim drives it as it drives a BusBlaster's), little-endian over the
board's socket. A hardware breakpoint by function name takes an instruction comparator (read
back by an XQtiny, a second client of the probe that knows nothing of XQ's breakpoints), leaves
the program's code alone and stops the core there (the pc read back); the core's four
instruction comparators are shared out, a fifth request is refused and a cleared breakpoint's
comparator is taken again; a write watch on a global takes a data comparator and stops the core
at a store to it; setting a breakpoint costs a bounded number of exchanges with the probe (XQ
reaches the probe through a counting proxy, probe_exchanges, which records them).

Served as XQ-ext (a probe kind whose cores get no hardware breakpoints from the thread), hardware
breakpoints and watches are refused and leave the comparators alone, while software breakpoints
are made.

While the core's debug registers cannot be reached (the board's processor accesses stalled), the
thread's set-up waits: a hardware breakpoint or watch asked for then is refused with the reason, or
kept pending when the script allows it; once the core answers again the next connection completes
the set-up and places the pending ones in the comparators, where they stop the core and are freed
on clear."""
import unittest

import XQscript
from breakpoint_descriptions import Description
from probe_exchanges import CountedBoards
from xq_sim_fixture import (BoardPerClass, EachByteOrder, address_text, core_address, elf_section,
                            elf_symbols, halts)

HARDWARE = 6
SOFTWARE = 5
# The creation switch of CreateBreakpoint that keeps a breakpoint which cannot be placed yet.
MAY_BE_PENDING = 2
# A watch on writes and reads of a word.
WATCH = 1
INSTRUCTION_COMPARATORS = 4
BREAK_ENABLE = 1
# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2
# The refusal of a hardware breakpoint when every comparator is taken.
NO_COMPARATOR = "Insufficient hardware break resources available to create this breakpoint"
# The refusal of a hardware breakpoint where the probe kind has none; the location prints with
# 16 digits.
NO_HARDWARE = ("Unable to create breakpoint at %s : Breakpoint error:\n"
               "Processor does not support hardware implemented breakpoint")
# Why a hardware breakpoint waits while the thread's set-up has not taken the comparators over.
AWAITING = ("The core's hardware breakpoints are not set up yet: the breakpoint is placed once "
            "they are.")
# Store instructions of MIPS32: sb, sh, sw (the major opcode).
STORES = (0x28, 0x29, 0x2B)


def program_bytes(elf, address, count):
    """The program's own bytes at an address of its .text."""
    start, text = elf_section(elf, ".text")
    return text[address - start:address - start + count]


def register(tiny, name):
    """A register as the probe reads it, past XQ: as the MIPS32 core holds it, 32 bits."""
    return int(tiny.ReadRegister(name))


class XQMipsHardwareBreakpointsBoardTest(CountedBoards, EachByteOrder, unittest.TestCase):
    @classmethod
    def variants(cls):
        return [{"kind": "BusBlaster", "probe": "ftdi", "endian": "big"},
                {"kind": "BusBlaster", "endian": "little"}]

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halts(self):
        return halts(self.xq)

    def on_each_core(self, check):
        """Runs check(board, thread, symbols, tiny) on each board's halted core, then clears the
        breakpoints."""
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                xq.EnableAllMemory(board.identifier)
                thread = self.add_target(board)[0]
                tiny = XQscript.XQtiny(board.identifier)
                try:
                    if xq.IsRunning():
                        self.assertTrue(xq.Stop())
                    # The program is on the board already; its symbols name the locations.
                    xq.LoadProgramFileEx(board.elf, False, SYMBOLS)
                    check(board, thread, elf_symbols(board.elf), tiny)
                finally:
                    xq.ClearAllBreakpoints()
                    xq.Disconnect()

    def test_a_hardware_breakpoint_by_name_stops_the_core_there(self):
        xq = self.xq

        def check(board, thread, symbols, tiny):
            tick = symbols["demo_tick"][0]
            text_address, text = elf_section(board.elf, ".text")
            made = xq.CreateBreakpoint(HARDWARE, "demo_tick")
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            # The comparator holds the address, enabled; the code is the program's own.
            self.assertEqual(register(tiny, "ejtag_iba0"), tick)
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, BREAK_ENABLE)
            offset = tick - text_address
            self.assertEqual(tiny.ReadMemoryBlock(tick, 4, 0), text[offset:offset + 4])
            for round in range(2):
                with self.subTest(round=round):
                    self.assertTrue(xq.Run())
                    self.assertTrue(self.halts(), xq.GetThreadStatus()[4])
                    # The status record has the thread's sign-extended address; both clients read
                    # the core's pc there.
                    self.assertEqual(xq.GetThreadStatus()[6], core_address(tick))
                    self.assertEqual(xq.ReadRegister("pc"), tick)
                    self.assertEqual(register(tiny, "pc"), tick)
                    identifier, count = xq.GetTriggeredBreakpointID()
                    self.assertEqual(identifier, made)
            xq.ClearBreakpoint(made)
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, 0)
        self.on_each_core(check)

    def test_the_instruction_comparators_are_shared_out_and_taken_again(self):
        xq = self.xq

        def check(board, thread, symbols, tiny):
            tick = symbols["demo_tick"][0]
            made = [xq.CreateBreakpoint(HARDWARE, tick + 4 * n)
                    for n in range(INSTRUCTION_COMPARATORS)]
            self.assertEqual([register(tiny, "ejtag_iba%d" % n)
                              for n in range(INSTRUCTION_COMPARATORS)],
                             [tick + 4 * n for n in range(INSTRUCTION_COMPARATORS)])
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpoint(HARDWARE, "main")
            self.assertIn(NO_COMPARATOR, str(caught.exception))
            # A software breakpoint still goes where the comparators are all taken.
            xq.ClearBreakpoint(xq.CreateBreakpoint(SOFTWARE, "main"))
            xq.ClearBreakpoint(made[1])
            self.assertEqual(register(tiny, "ejtag_ibc1") & BREAK_ENABLE, 0)
            again = xq.CreateBreakpoint(HARDWARE, "main")
            self.assertEqual(xq.GetLastBreakpointError(again), "")
            self.assertEqual(register(tiny, "ejtag_iba1"), symbols["main"][0])
            self.assertEqual(register(tiny, "ejtag_ibc1") & BREAK_ENABLE, BREAK_ENABLE)
        self.on_each_core(check)

    def test_a_write_watch_on_a_global_stops_at_a_store(self):
        xq = self.xq

        def check(board, thread, symbols, tiny):
            counter = symbols["demo_counter"][0]
            made = xq.CreateBreakpointEx(Description(counter, type=3, mechanism=2,
                                                     access_type=2, access_size=4))
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            self.assertEqual(register(tiny, "ejtag_dba0"), counter)
            self.assertEqual(register(tiny, "ejtag_dbc0") & BREAK_ENABLE, BREAK_ENABLE)
            before = xq.ReadLong(counter)
            self.assertTrue(xq.Run())
            self.assertTrue(self.halts(), xq.GetThreadStatus()[4])
            # Stopped at (or just past) the store to the global, whose value the evaluator reads
            # as the memory holds it.
            pc = register(tiny, "pc")
            words = [tiny.ReadMemory(pc + delta, 4) for delta in (0, -4)]
            self.assertTrue(any((word >> 26) in STORES for word in words),
                            [hex(word) for word in words])
            # The program has no debug information: the symbol is its address.
            value = xq.EvaluateExpression("*(unsigned int *)demo_counter")
            self.assertEqual(int(value), xq.ReadLong(counter))
            self.assertIn(int(value), (before, before + 1))
        self.on_each_core(check)

    def test_setting_a_breakpoint_costs_few_exchanges(self):
        xq = self.xq

        def check(board, thread, symbols, tiny):
            tick = symbols["demo_tick"][0]
            # The units are made (and the comparators read) by the first request.
            xq.ClearBreakpoint(xq.CreateBreakpoint(HARDWARE, tick))
            made = []
            names = self.exchanges(board,
                                   lambda: made.append(xq.CreateBreakpoint(HARDWARE, tick)))
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, BREAK_ENABLE)
            # The state inquiry, the trigger's action register read (it holds the trigger's
            # entry already: it is not written again) and the comparator's registers with its
            # pass counter (the board's cores have pass counters) in one batch; the same to
            # clear it, where a counter that counted nothing is not read.
            self.assertLessEqual(len(names), 3, names)
            self.assertLessEqual(names.count("write_registers"), 1, names)
            cleared = self.exchanges(board, lambda: xq.ClearBreakpoint(made[0]))
            self.assertLessEqual(len(cleared), 3, cleared)
            self.assertLessEqual(cleared.count("write_registers"), 1, cleared)
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, 0)
        self.on_each_core(check)



class XQMipsHardwareBreakpointsRefusedTest(BoardPerClass, unittest.TestCase):
    """The board served as XQ-ext: no hardware breakpoints, and the comparators left alone."""

    board_options = {"kind": "XQ-ext"}

    def test_hardware_breakpoints_and_watches_are_refused(self):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            xq.EnableAllMemory(self.board.identifier)
            thread = xq.AddTarget(self.board.identifier)[0]
            if xq.IsRunning():
                self.assertTrue(xq.Stop())
            xq.LoadProgramFileEx(self.board.elf, False, SYMBOLS)
            tiny = self.connect()
            symbols = elf_symbols(self.board.elf)
            tick = symbols["demo_tick"][0]
            counter = symbols["demo_counter"][0]
            # The comparators as another client left them: enabled at addresses of its own.
            tiny.WriteRegister("ejtag_iba0", tick + 8)
            tiny.WriteRegister("ejtag_ibc0", BREAK_ENABLE)
            tiny.WriteRegister("ejtag_dba0", counter + 4)
            tiny.WriteRegister("ejtag_dbc0", BREAK_ENABLE)
            comparators = [register(tiny, name)
                           for name in ("ejtag_iba0", "ejtag_ibc0", "ejtag_dba0", "ejtag_dbc0")]
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpoint(HARDWARE, tick)
            self.assertEqual(str(caught.exception), NO_HARDWARE % address_text(tick))
            for watch in (lambda: xq.CreateBreakpoint(WATCH, counter),
                          lambda: xq.CreateBreakpointEx(Description(
                              counter, type=3, mechanism=2, access_type=2, access_size=4))):
                with self.assertRaises(XQscript.BreakpointError) as caught:
                    watch()
                self.assertTrue(str(caught.exception).startswith(
                    "Unable to create breakpoint at %s" % address_text(counter)),
                    str(caught.exception))
            # Nothing was made: the raw table is its header alone.
            self.assertEqual(len(xq.GetBreakpointsRaw()), 1)
            # A software breakpoint is made: the break instruction is in memory.
            made = xq.CreateBreakpoint(SOFTWARE, "demo_tick")
            self.assertEqual(made, thread + "b1")
            code = program_bytes(self.board.elf, tick, 4)
            self.assertNotEqual(tiny.ReadMemoryBlock(tick, 4, 0), code)
            self.assertEqual([register(tiny, name)
                              for name in ("ejtag_iba0", "ejtag_ibc0", "ejtag_dba0",
                                           "ejtag_dbc0")], comparators)
            xq.ClearBreakpoint(made)
            self.assertEqual(tiny.ReadMemoryBlock(tick, 4, 0), code)
        finally:
            xq.ClearAllBreakpoints()
            xq.Disconnect()


class XQMipsHardwareBreakpointsAfterADeferredSetUpTest(BoardPerClass, unittest.TestCase):
    """A board of its own: its stalled processor accesses take a reset to recover from."""

    board_options = {"kind": "BusBlaster", "endian": "little"}

    def test_pending_breakpoints_are_placed_once_the_set_up_completes(self):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        board = self.board
        symbols = elf_symbols(board.elf)
        tick = symbols["demo_tick"][0]
        counter = symbols["demo_counter"][0]
        try:
            xq.EnableAllMemory(board.identifier)
            # A second client of the probe, past XQ, reads the comparators back; its first read
            # has XQ-sim learn the core's configuration while the core still answers.
            tiny = self.connect()
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, 0)
            board.control("stall")
            xq.AddTarget(board.identifier)
            # The set-up could not reach the debug registers: asked for plainly, a hardware
            # breakpoint is refused with the reason, and nothing is kept.
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpoint(HARDWARE, tick)
            self.assertEqual(str(caught.exception), AWAITING)
            self.assertEqual(len(xq.GetBreakpointsRaw()), 1)
            code = xq.CreateBreakpoint(HARDWARE, tick, MAY_BE_PENDING)
            watch = xq.CreateBreakpointEx(Description(counter, type=3, mechanism=2,
                                                      access_type=2, access_size=4), True)
            for made in (code, watch):
                self.assertEqual(xq.GetLastBreakpointError(made), AWAITING)
            raw = xq.GetBreakpointsRaw()
            identifier = raw[0].index("bpid")
            enabled = raw[0].index("enabled")
            self.assertEqual([row[identifier] for row in raw[1:]], [code, watch])
            self.assertEqual([row[enabled] for row in raw[1:]], [False, False])

            # The core answers again after a reset; the connection that follows completes the
            # set-up and places both.
            board.control("flow")
            xq.SetHaltAfterReset(True)
            xq.HardReset()
            raw = xq.GetBreakpointsRaw()
            self.assertEqual([row[enabled] for row in raw[1:]], [True, True])
            for made in (code, watch):
                self.assertEqual(xq.GetLastBreakpointError(made), "")
            self.assertEqual(register(tiny, "ejtag_iba0"), tick)
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, BREAK_ENABLE)
            self.assertEqual(register(tiny, "ejtag_dba0"), counter)
            self.assertEqual(register(tiny, "ejtag_dbc0") & BREAK_ENABLE, BREAK_ENABLE)

            # They stop the core: the code breakpoint at the function, the watch at a store; each
            # is cleared once it has stopped the core, which frees its comparator.
            stopped = []
            for round in range(2):
                self.assertTrue(xq.Run())
                self.assertTrue(halts(xq), xq.GetThreadStatus()[4])
                made = xq.GetTriggeredBreakpointID()[0]
                pc = register(tiny, "pc")
                if made == code:
                    self.assertEqual(pc, tick)
                else:
                    self.assertEqual(made, watch)
                    words = [tiny.ReadMemory(pc + delta, 4) for delta in (0, -4)]
                    self.assertTrue(any((word >> 26) in STORES for word in words),
                                    [hex(word) for word in words])
                stopped.append(made)
                xq.ClearBreakpoint(made)
            self.assertEqual(sorted(stopped), sorted([code, watch]))
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, 0)
            self.assertEqual(register(tiny, "ejtag_dbc0") & BREAK_ENABLE, 0)
            # Freed: a new breakpoint takes the first comparator again.
            again = xq.CreateBreakpoint(HARDWARE, symbols["main"][0])
            self.assertEqual(xq.GetLastBreakpointError(again), "")
            self.assertEqual(register(tiny, "ejtag_iba0"), symbols["main"][0])
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, BREAK_ENABLE)
        finally:
            xq.ClearAllBreakpoints()
            xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
