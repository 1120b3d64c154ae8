"""XQ's symbolic addresses from python3 over XQ-sim serving the simulated board, after
LoadProgramFile of the demo program: LookUpSymbol at every address the MIPS nm gives the demo
is one of nm's names there, with code preferred over data only when asked; between symbols it
raises "No symbol at address"; at the PC of the core halted by a breakpoint on demo_tick it is
"demo_tick"; the uncached kseg1 view of a kseg0 function is named in backquotes. The demo has no
line table (readelf), so its program answers no source files and no file at any address."""
import os
import shutil
import subprocess
import tempfile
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
# A board description of the board's RAM (16 MiB from physical 0, through kseg0 as the 64-bit
# thread addresses it) and its boot page: the thread's memory map is the description's, with the
# kseg0/kseg1 pair of views that the core's segments make.
BOARD_DESCRIPTION = """<?xml version="1.0"?>
<ioconfig>
<Processor N="board core">
  <mt N="Ram"><mtv>0</mtv>
    <mb N="ram"><s>0xffffffff80000000</s><en>0xffffffff80ffffff</en><rw/><sw/></mb>
    <mb N="boot"><s>0xffffffffbfc00000</s><en>0xffffffffbfc00fff</en><ro/><sw/></mb>
  </mt>
</Processor>
</ioconfig>
"""


def nm_listing(elf):
    """The MIPS nm's symbols of the file: address (as 32 bits: nm writes them sign-extended)
    to {name: type letter}, absolute ones left out (no lookup by address finds them)."""
    listing = subprocess.run(["mips-linux-gnu-nm", "--defined-only", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] not in "Aa":
            symbols.setdefault(int(fields[0], 16) & 0xFFFFFFFF, {})[fields[2]] = fields[1]
    return symbols


def has_line_table(elf):
    sections = subprocess.run(["readelf", "-S", "-W", elf], check=True, stdout=subprocess.PIPE,
                              text=True, env=program_environment()).stdout
    return ".debug_line" in sections


class XQAddressSymbolsBoardTest(BoardTargetPerTest, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.mkdtemp()
        cls.description = os.path.join(cls.folder, "board_core.xml")
        with open(cls.description, "w") as out:
            out.write(BOARD_DESCRIPTION)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        # The load writes the program into the RAM of the board description, taken before the
        # target is added.
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.SetZIZSettings(self.board.identifier, True, [self.description])
        self.target = self.xq.AddTarget(self.board.identifier)[0]
        # A load resets the core, which the simulated board needs no time held in.
        self.xq.WriteXQSetting("reset duration", 0)
        self.elf = demo_elf("big")
        self.symbols = nm_listing(self.elf)
        self.xq.Stop()
        # The load's reset rebuilds the memory map while the core runs; the views of the core's
        # segments come with the next look at the map once the core is stopped again.
        self.xq.LoadProgramFile(self.elf)

    def tearDown(self):
        try:
            self.xq.ClearAllBreakpoints()
            self.xq.SetZIZSettings(self.board.identifier, False, [])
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
        self.assertEqual(caught.exception.args[0].split(" in parameter ")[1], "'Address'")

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
        # ReadRegister reads the MIPS32 core's pc as the core holds it: nm's 32 bits.
        pc = self.xq.ReadRegister("pc")
        self.assertEqual(pc, tick)
        self.assertEqual(self.xq.LookUpSymbol(pc), "demo_tick")
        # The status record's form of the PC, sign-extended as the 64-bit thread holds it.
        self.assertEqual(self.xq.GetThreadStatus()[6], core_address(tick))
        self.assertEqual(self.xq.LookUpSymbol(self.xq.GetThreadStatus()[6]), "demo_tick")

    def test_the_kseg1_view_of_a_function_reads_in_backquotes(self):
        # The thread's map knows kseg1 by the core's (sign-extended) addresses.
        for name in ("demo_tick", "main", "_start"):
            with self.subTest(name=name):
                mirror = core_address(self.address_of(name) + KSEG1_OFFSET)
                self.assertEqual(self.xq.LookUpSymbol(mirror), "`%s`" % name)
                # Its kseg0 view is named as it stands.
                self.assertEqual(self.xq.LookUpSymbol(core_address(self.address_of(name))), name)
        # A kseg1 address whose kseg0 view has no symbol has none either.
        self.assertNoSymbol(core_address(self.address_of("demo_tick") + KSEG1_OFFSET + 4))

    def test_source_files_of_a_program_without_line_table(self):
        self.assertFalse(has_line_table(self.elf))
        self.assertEqual(list(self.xq.GetAllSourceFiles()), [])
        for address in sorted(self.symbols):
            with self.subTest(address=hex(address)):
                self.assertEqual(tuple(self.xq.SourceFileInfoAt(address)), NO_SOURCE)


if __name__ == "__main__":
    unittest.main()
