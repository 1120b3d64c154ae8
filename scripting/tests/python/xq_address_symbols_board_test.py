"""XQ's symbolic addresses from python3 over XQ-sim serving the simulated board, after
LoadProgramFile of the demo program: LookUpSymbol at every address the MIPS nm gives the demo
is one of nm's names there, with code preferred over data only when asked; between symbols it
raises "No symbol at address"; at the PC of the core halted by a breakpoint on demo_tick it is
"demo_tick"; the uncached kseg1 view of a kseg0 function is named in backquotes. The demo has no
line table (readelf), so its program answers no source files and no file at any address."""
import subprocess
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (BoardTargetPerTest, address_text, core_address, demo_elf,
                            message_of)

TIMEOUT = 60.0
# The uncached view of kseg0 on the board's core.
KSEG1_OFFSET = 0x20000000
NO_SOURCE = ("", "", "", 0, 0, "", False)


def nm_listing(elf):
    """The MIPS nm's symbols of the file: address to {name: type letter}, absolute ones left
    out (no lookup by address finds them)."""
    listing = subprocess.run(["mips-linux-gnu-nm", "--defined-only", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] not in "Aa":
            symbols.setdefault(int(fields[0], 16), {})[fields[2]] = fields[1]
    return symbols


def has_line_table(elf):
    sections = subprocess.run(["readelf", "-S", "-W", elf], check=True, stdout=subprocess.PIPE,
                              text=True, env=program_environment()).stdout
    return ".debug_line" in sections


class XQAddressSymbolsBoardTest(BoardTargetPerTest, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.elf = demo_elf("big")
        self.symbols = nm_listing(self.elf)
        self.xq.Stop()
        self.xq.LoadProgramFile(self.elf)

    def tearDown(self):
        try:
            self.xq.ClearAllBreakpoints()
        finally:
            super().tearDown()

    def address_of(self, name):
        return next(a for a, names in self.symbols.items() if name in names)

    def halts(self):
        deadline = time.monotonic() + TIMEOUT
        while self.xq.IsRunning() and time.monotonic() < deadline:
            time.sleep(0.02)
        return not self.xq.IsRunning()

    def assertNoSymbol(self, address):
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            self.xq.LookUpSymbol(address)
        self.assertEqual(message_of(caught.exception),
                         "No symbol at address %s" % address_text(address))

    def test_every_nm_address_reads_as_one_of_its_names(self):
        for address, names in sorted(self.symbols.items()):
            with self.subTest(address=hex(address)):
                self.assertIn(self.xq.LookUpSymbol(address), names)
                # The core's own (sign-extended) form of the address names the same symbol.
                self.assertIn(self.xq.LookUpSymbol(core_address(address)), names)

    def test_addresses_between_symbols_have_no_symbol(self):
        starts = sorted(self.symbols)
        for address, names in sorted(self.symbols.items()):
            if not any(kind in "Tt" for kind in names.values()):
                continue
            following = [a for a in starts if a > address]
            inside = address + 4
            if following and inside >= following[0]:
                continue
            with self.subTest(address=hex(inside)):
                self.assertNoSymbol(inside)

    def test_the_pc_halted_at_demo_tick_reads_demo_tick(self):
        tick = self.address_of("demo_tick")
        self.xq.CreateBreakpoint(0, tick)
        self.assertTrue(self.xq.Run())
        self.assertTrue(self.halts(), self.xq.GetThreadStatus())
        pc = self.xq.ReadRegister("pc")
        self.assertEqual(pc, core_address(tick))
        self.assertEqual(self.xq.LookUpSymbol(pc), "demo_tick")

    def test_the_kseg1_view_of_a_function_reads_in_backquotes(self):
        for name in ("demo_tick", "main"):
            with self.subTest(name=name):
                mirror = self.address_of(name) + KSEG1_OFFSET
                self.assertEqual(self.xq.LookUpSymbol(mirror), "`%s`" % name)
        # A kseg1 address whose kseg0 view has no symbol has none either.
        self.assertNoSymbol(self.address_of("demo_tick") + KSEG1_OFFSET + 4)

    def test_source_files_of_a_program_without_line_table(self):
        self.assertFalse(has_line_table(self.elf))
        self.assertEqual(list(self.xq.GetAllSourceFiles()), [])
        for address in sorted(self.symbols):
            with self.subTest(address=hex(address)):
                self.assertEqual(tuple(self.xq.SourceFileInfoAt(address)), NO_SOURCE)


if __name__ == "__main__":
    unittest.main()
