"""Programs with DWARF version 1 debug information through XQ on XQ-sim serving the simulated
board, from python3: each hand-written DWARF 1 fixture (testing/dwarf1_fixtures, both byte
orders, a GNU producer and another one) is loaded onto the board of its byte order and run to
breakpoints at line labels of its code (nm's addresses). At each stop the PC read back is the
label's address, SourceFileInfoAt names the hand-written file and line of the label, and
FindEnclosingFunction the function the label lies in; the program's globals have the types of
its C declarations, and a global's value read through its symbol is the one the code stored.

The fixtures' manifest is XQ_DWARF1_FIXTURES_MANIFEST: "<name> <elf> <be|le> <producer>" a
line."""
import os
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, FreshXQPerTest, core_address

# Options of LoadProgramFileEx: stop first, symbols, zero .bss, verify.
FULL_LOAD = 0x1 | 0x2 | 0x40 | 0x200
SOFTWARE = 0
SOURCE = "/work/dwarf1/dwarf1_demo.c"
# The stops, in the order the program reaches them: the label, its line and its function.
STOPS = [
    ("dwarf1_demo_line_15", 15, "square"),
    ("dwarf1_demo_line_23", 23, "main"),
    ("dwarf1_demo_line_28", 28, "main"),
]
# The globals' types as the C source declares them, qualifiers at their levels, and their sizes.
GLOBALS = {
    "counter": ("int", 4),
    "table": ("int [4][3]", 48),
    "origin": ("struct point **", 4),
    "message": ("const char *", 4),
    "status_reg": ("volatile unsigned int", 4),
    "anchor": ("const struct point", 8),
}
NM = {"be": "mips-linux-gnu-nm", "le": "mipsel-linux-gnu-nm"}


def fixtures():
    """(name, elf, byte order, producer) of each fixture the build made."""
    manifest = os.environ.get("XQ_DWARF1_FIXTURES_MANIFEST")
    if not manifest or not os.path.exists(manifest):
        raise AssertionError("no DWARF 1 fixtures manifest: %r" % manifest)
    with open(manifest, encoding="utf-8") as listing:
        return [tuple(line.split()) for line in listing if len(line.split()) == 4]


def nm_addresses(order, elf):
    listing = subprocess.run([NM[order], elf], check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    addresses = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            addresses[fields[2]] = int(fields[0], 16) & 0xFFFFFFFF
    return addresses


class XQDwarf1ProgramBoardTest(FreshXQPerTest, EachByteOrder, unittest.TestCase):
    def run_to(self, address):
        """Runs to a software breakpoint at the address; answers the PC read back."""
        self.xq.CreateBreakpoint(SOFTWARE, core_address(address))
        self.assertTrue(self.xq.Run())
        self.assertTrue(self.halts(), "no stop at 0x%08x" % address)
        self.xq.ClearAllBreakpoints()
        # The register as the MIPS32 core holds it: nm's 32 bits.
        return int(self.xq.ReadRegister("pc"))

    def check_program(self, board, elf, order):
        addresses = nm_addresses(order, elf)
        self.xq.Disconnect()
        self.xq.EnableAllMemory(board.identifier)
        self.xq.AddTarget(board.identifier)
        try:
            # The simulated board needs no time held in reset.
            self.xq.WriteXQSetting("reset duration", 0)
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD)
            self.assertEqual(int(self.xq.ReadRegister("pc")), addresses["_start"])
            for label, line, function in STOPS:
                with self.subTest(label=label):
                    pc = self.run_to(addresses[label])
                    self.assertEqual(pc, addresses[label])
                    info = self.xq.SourceFileInfoAt(core_address(pc))
                    self.assertEqual((os.path.normpath(info[1]), info[3]), (SOURCE, line))
                    self.assertEqual(self.xq.FindEnclosingFunction(core_address(pc)), function)
            # At the last stop main has stored counter = square(5) + 1, doubled.
            self.assertEqual(self.xq.LookUpSymbol(core_address(addresses["counter"])), "counter")
            values = self.xq.ReadMemoryBlock(core_address(addresses["counter"]), 4, 4)
            self.assertEqual(int(values[0]), (5 * 5 + 1) * 2)
            described = {str(d[1]): (str(d[0]), int(d[9])) for d in self.xq.AllGlobals()}
            for name, expected in GLOBALS.items():
                with self.subTest(name=name):
                    self.assertEqual(described.get(name), expected)
        finally:
            self.xq.ClearAllBreakpoints()
            self.xq.RemoveTarget(board.identifier)

    def test_a_dwarf1_program_runs_to_its_line_labels(self):
        programs = fixtures()
        self.assertEqual(len(programs), 4, programs)
        for board in self.boards:
            order = "be" if board.endian == "big" else "le"
            for name, elf, program_order, producer in programs:
                if program_order != order:
                    continue
                with self.subTest(program=name, producer=producer):
                    self.check_program(board, elf, order)


if __name__ == "__main__":
    unittest.main()
