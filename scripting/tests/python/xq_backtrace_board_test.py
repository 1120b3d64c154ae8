"""Backtraces of the unwind fixture (testing/unwind_fixtures) on the simulated board through XQ
from python3, against gdb-multiarch's backtrace of the same code under qemu-user (the fixture's
Linux build: the same functions, the same code, at other addresses; each address is compared as
the same offset into the same function, which nm places in each build):
- stopped at unwind_stop's first instruction, FrameAllDetails names gdb's functions frame by
  frame; each outer frame's address is its call (the return address less the call and its delay
  slot) and its offset that call's distance from nm's start of the function, sign-extended on
  the 32-bit core as its pc is; ReadRegister of the pc in each selected frame is gdb's pc there,
  and of the stack pointer lies as far above frame 0's as gdb's does;
- the whole recursion (131 frames and the chain below it) stops at the call stack's bound of 129
  frames, which FrameCount counts;
- the builds without DWARF name their functions from the ELF symbols; gdb's own unwinder gives
  up early in the optimised ones, so their frames are compared with gdb's frames of the DWARF
  build that they were stripped from (without the frame gdb makes for the inlined call, which
  the code does not have);
- StepReturn twice runs to where gdb's `finish` twice ends: the same return pc, in the same
  function, with the stack pointer as far above the stop's as gdb's;
- with the recursion only CHAIN_DEPTH deep, the whole chain down to main is gdb's, frame by
  frame (function, pc, stack pointer): through the call of the function inlined into
  unwind_many_saved the builds with DWARF have gdb's two frames at the same pc, the inlined
  function's (its offset counted from the start of the inlined code, as gdb's block gives it)
  and its caller's, whose address is the instruction before the inlined code; the optimised
  builds without DWARF find the return address that unwind_many_saved saves late in its
  prologue (the whole chain also of the 64-bit core's optimised builds, CHAIN_CASES);
- a function that saves its return address where no reading of its code finds it (the
  call-frame information fixture, CFI_CASE) is unwound through its .debug_frame: the whole chain
  down to main is gdb's, which unwinds by the same information;
- at the start-up code's entry with no return address, StepReturn fails with "Cannot step out
  from here" and the core does not run: its pc reads back unchanged.
Both cores (MIPS32 running o32, MIPS64 release 6 running n64) in both byte orders; one board per
core and byte order, each fixture loaded in turn.
"""
import os
import sys
import unittest

import XQscript
from xq_sim_fixture import build_directory, core_address, elf_symbols, halts
from xq_sim_fixture import message_of
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "unwind_fixtures")
sys.path.insert(0, FIXTURES)
os.environ["XQ_UNWIND_FIXTURE_PATHS"] = FIXTURES
import unwind_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(unwind_fixture_paths.SOURCE))
import unwind_oracle  # noqa: E402

SOFTWARE = 0
# Download the program into the board's memory and read its symbols.
DOWNLOAD_AND_SYMBOLS = 0x3
ENTRY = {"o32": "_start", "n64r6": "__start"}
CORE = {"o32": "mips32", "n64r6": "mips64"}
# The call stack's bound: frames 0 to 128.
FRAME_LIMIT = 129
# A call and its delay slot: a return address lies this far past its call.
CALL_BYTES = 8
# The core's cached and uncached views of the board's RAM, in 32 bits.
KSEG0, KSEG1 = 0x80000000, 0xA0000000
CANNOT_STEP_OUT = "Cannot step out from here"
# The recursion's depth for the whole chain (written into the fixture's unwind_depth), and the
# size of the instructions before an inlined call's code.
CHAIN_DEPTH = 3
INSTRUCTION_BYTES = 4
# One build for each core and byte order: optimised and not, with DWARF 4, DWARF 5 and without.
CASES = [
    "unwind_o32_be_dwarf4_O2",
    "unwind_o32_le_nodwarf_O2",
    "unwind_n64r6_be_nodwarf_O0",
    "unwind_n64r6_le_dwarf5_O0",
]
# The whole chain also of the 64-bit optimised builds, on the same boards.
CHAIN_CASES = CASES + ["unwind_n64r6_be_nodwarf_O2", "unwind_n64r6_le_dwarf4_O2"]
ROWS = {row[0]: row for row in unwind_oracle.fixture_rows(unwind_fixture_paths)}
# The fixture whose return address only its call-frame information places, and its stop.
CFI_CASE = "cfi_saved_o32_be"
CFI_STOP = "cfi_stop"


def register_address(abi, address):
    """An address of the oracle's (32 bits) as ReadRegister reads it from the core's pc or sp:
    the register as the core holds it, the address as it stands on the MIPS32 core and
    sign-extended on the MIPS64 one."""
    return core_address(address) if CORE[abi] == "mips64" else address


def run_to_stop(xq, name, depth=None, stop=unwind_oracle.STOP_FUNCTION):
    """Loads the fixture's board build into the halted core and runs it from its entry (the
    start-up code clears .bss and calls main) to a breakpoint at the stop function (unwind_stop),
    with the recursion's depth written first when one is given: "" when it stops there, else
    what went wrong."""
    _, abi, _, _, _, elf, _ = ROWS[name]
    symbols = elf_symbols(elf)
    xq.LoadProgramFileEx(elf, False, DOWNLOAD_AND_SYMBOLS)
    if depth is not None:
        xq.WriteMemory(core_address(symbols["unwind_depth"][0]), 1, 4, [depth])
    xq.WriteRegister("pc", core_address(symbols[ENTRY[abi]][0]))
    made = xq.CreateBreakpoint(SOFTWARE, stop)
    error = xq.GetLastBreakpointError(made)
    if error:
        return "the breakpoint: " + error
    xq.Run()
    if not halts(xq, 120):
        return "no stop at " + stop
    xq.ClearAllBreakpoints()
    return ""


def on_halted_board(abi, order, elf, check):
    """check(xq) on a board of the ABI's core and byte order started with the ELF."""
    return xq_sim_fixture.on_halted_board("big" if order == "be" else "little", CORE[abi], elf,
                                          lambda xq, _: check(xq))


class Expected:
    """gdb's frames and finishes of one fixture (with full set, else only the whole chain),
    moved to its board build's addresses, and the board build's symbols."""

    def __init__(self, name, full, stop=None):
        _, self.abi, _, _, _, elf, _ = ROWS[name]
        if full:
            self.frames, self.finished = unwind_oracle.board_backtrace(name, finishes=2)
        # The whole chain, with gdb's frames of inlined calls: (function, pc, sp, where the
        # inlined code begins or None); from a stop of its own the program's chain as it is.
        if stop is None:
            chain, _ = unwind_oracle.board_backtrace(name, depth=CHAIN_DEPTH, inlined=True)
        else:
            chain, _ = unwind_oracle.board_backtrace(name, stop="*" + stop, inlined=True)
        self.chain = [tuple(frame) + (None,) * (4 - len(frame)) for frame in chain]
        self.symbols = elf_symbols(elf)


class ChainChecks:
    """The frame checks against gdb, for a test case whose expected holds an Expected of
    each fixture it checks."""

    def frame_registers(self, xq, level):
        """The pc and sp that ReadRegister reads with the level selected."""
        xq.FrameSetCurrent(level)
        try:
            return xq.ReadRegister("pc"), xq.ReadRegister("sp")
        finally:
            xq.FrameSetCurrent(0)

    def assert_in_ram(self, abi, sp):
        """The stack pointer lies in the board's kseg0 RAM, in the form of the core's pc."""
        self.assertTrue(register_address(abi, KSEG0) <= sp < register_address(abi, KSEG1),
                        hex(sp))

    def check_chain(self, xq, name):
        expected = self.expected[name]
        wanted = expected.chain
        self.assertEqual(wanted[-1][0], "main")
        every = xq.FrameAllDetails()
        # The board's start-up code called main: the call stack goes on where gdb's ends.
        self.assertGreater(len(every), len(wanted))
        self.assertEqual(xq.FrameCount(), len(every))
        sp0 = gdb_sp0 = None
        for level, (function, pc, sp, inlined_at) in enumerate(wanted):
            callee_inlined_at = wanted[level - 1][3] if level > 0 else None
            if level == 0:
                call = pc
            elif callee_inlined_at is not None:
                call = callee_inlined_at - INSTRUCTION_BYTES
            else:
                call = pc - CALL_BYTES
            start = inlined_at if inlined_at is not None else expected.symbols[function][0]
            with self.subTest(fixture=name, chain_level=level, function=function):
                self.assertEqual(list(every[level][:3]),
                                 [core_address(call), function, call - start])
                frame_pc, frame_sp = self.frame_registers(xq, level)
                self.assertEqual(frame_pc, register_address(expected.abi, pc))
                self.assert_in_ram(expected.abi, frame_sp)
                if level == 0:
                    sp0, gdb_sp0 = frame_sp, sp
                self.assertEqual(frame_sp - sp0, sp - gdb_sp0)


class XQBacktraceBoardTest(ChainChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The oracle once per case, before any board runs.
        cls.expected = {name: Expected(name, name in CASES) for name in CHAIN_CASES}
        cls.expected[CFI_CASE] = Expected(CFI_CASE, False, CFI_STOP)

    def check_backtrace(self, xq, name):
        expected = self.expected[name]
        abi = expected.abi
        wanted = expected.frames
        count = xq.FrameCount()
        every = xq.FrameAllDetails()
        self.assertEqual(len(every), count)
        # gdb goes on to main; the call stack stops at its bound.
        self.assertGreater(len(wanted), FRAME_LIMIT)
        self.assertEqual(count, FRAME_LIMIT)
        sp0 = None
        for level, details in enumerate(every):
            function, pc, sp = wanted[level]
            start = expected.symbols[function][0]
            call = pc if level == 0 else pc - CALL_BYTES
            with self.subTest(fixture=name, level=level, function=function):
                self.assertEqual(list(details[:3]),
                                 [core_address(call), function, call - start])
                # The registers of the frames at both ends.
                if level < 4 or level > count - 3:
                    frame_pc, frame_sp = self.frame_registers(xq, level)
                    self.assertEqual(frame_pc, register_address(abi, pc))
                    self.assert_in_ram(abi, frame_sp)
                    if level == 0:
                        sp0, gdb_sp0 = frame_sp, sp
                    self.assertEqual(frame_sp - sp0, sp - gdb_sp0)
        # StepReturn ends where gdb's finish ends, twice.
        for function, pc, sp in expected.finished:
            with self.subTest(fixture=name, step_return_to=function):
                self.assertIs(xq.StepReturn(), True)
                self.assertTrue(halts(xq, 60))
                self.assertEqual(xq.ReadRegister("pc"), register_address(abi, pc))
                self.assertEqual(xq.FrameDetails(0)[1], function)
                self.assertEqual(xq.ReadRegister("sp") - sp0, sp - gdb_sp0)

    def check_no_caller(self, xq, name):
        """At the entry with no return address the core has nowhere to step out to."""
        _, abi, _, _, _, elf, _ = ROWS[name]
        start = elf_symbols(elf)[ENTRY[abi]][0]
        entry = core_address(start)
        xq.WriteRegister("pc", entry)
        xq.WriteRegister("ra", 0)
        self.assertEqual(xq.FrameCount(), 1)
        self.assertEqual(xq.FrameDetails(0)[0], entry)
        with self.assertRaises(XQscript.Error) as caught:
            xq.StepReturn()
        self.assertEqual(message_of(caught.exception), CANNOT_STEP_OUT)
        self.assertFalse(xq.IsRunning())
        self.assertEqual(xq.ReadRegister("pc"), register_address(abi, start))

    def test_backtraces_and_step_returns_match_gdb(self):
        boards = {}
        for name in CHAIN_CASES:
            _, abi, order, _, _, elf, _ = ROWS[name]
            boards.setdefault((abi, order), []).append(name)
        checked = 0
        for (abi, order), cases in sorted(boards.items()):
            checked += on_halted_board(abi, order, ROWS[cases[0]][5],
                                       lambda xq: self.check_cases(xq, cases))
        self.assertEqual(checked, len(CHAIN_CASES))

    def check_cases(self, xq, cases):
        """The checks of each fixture of one board; the number of whole chains checked."""
        checked = 0
        for name in cases:
            if name in CASES:
                with self.subTest(fixture=name):
                    self.assertEqual(run_to_stop(xq, name), "")
                    self.check_backtrace(xq, name)
                    self.check_no_caller(xq, name)
            with self.subTest(fixture=name, depth=CHAIN_DEPTH):
                self.assertEqual(run_to_stop(xq, name, CHAIN_DEPTH), "")
                self.check_chain(xq, name)
                checked += 1
        return checked

    def test_return_address_saved_where_only_the_frame_information_says(self):
        _, abi, order, _, _, elf, _ = ROWS[CFI_CASE]
        functions = [frame[0] for frame in self.expected[CFI_CASE].chain]
        self.assertEqual(functions, [CFI_STOP, "cfi_saved_ra", "cfi_caller", "main"])
        on_halted_board(abi, order, elf, self.check_cfi_chain)

    def check_cfi_chain(self, xq):
        self.assertEqual(run_to_stop(xq, CFI_CASE, stop=CFI_STOP), "")
        self.check_chain(xq, CFI_CASE)


if __name__ == "__main__":
    unittest.main()
