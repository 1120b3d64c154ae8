"""The deliverable's MIPS memory reads and writes from python3 over XQ-sim serving the simulated
board, with all memory enabled for the probe: the program's code as XQ reads it equals what the
MIPS objdump prints of the board program's ELF, and what XQ writes is what XQtiny reads back, in
both byte orders, on the MIPS32 core (a 64-bit thread over a 32-bit core, its addresses given as
the program has them) and on the MIPS64r6 core; and a word written through kseg1 (uncached) is
read through kseg0 (cached) and the other way round, classic and under Segment Control."""
import re
import struct
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachBoard

# A stretch of the board's RAM (16 MiB from physical 0, seen through kseg0) no program uses.
SCRATCH = 0x80800000


def objdump_contents(elf, name):
    """The address and bytes of a section as `objdump -s` prints them."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-s", "-j", name, elf], check=True,
                             stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    start, data = None, bytearray()
    for line in listing.splitlines():
        if not re.match(r" [0-9a-f]{8,16} ", line):
            continue
        # The address, up to four groups of hexadecimal bytes, then two spaces and the text.
        fields = line[1:].split("  ")[0].split()
        address = int(fields[0], 16)
        if start is None:
            start = address
        if address != start + len(data):
            raise AssertionError("%s: a gap in %s at 0x%x" % (elf, name, address))
        data += bytes.fromhex("".join(fields[1:]))
    if start is None:
        raise AssertionError("%s has no contents in %s" % (elf, name))
    return start, bytes(data)


class HaltedOnEachBoard(EachBoard):
    """A new XQ per test; each board's target added, all memory enabled and halted in turn."""

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def each_board(self, check):
        for board in self.boards:
            with self.subTest(core=board.core, endian=board.endian):
                self.assertTrue(self.xq.AddTarget(board.identifier))
                self.xq.EnableAllMemory(board.identifier)
                try:
                    self.xq.Stop()
                    check(board, XQscript.XQtiny(board.identifier))
                finally:
                    self.xq.Disconnect()
                    self.xq.RemoveTarget(board.identifier)

    @staticmethod
    def scratch(board):
        """The scratch address as the board's program has its addresses."""
        return SCRATCH | 0xFFFFFFFF00000000 if board.core == "mips64" else SCRATCH


class XQMipsMemoryImageTest(HaltedOnEachBoard, unittest.TestCase):
    board_variants = [dict(endian="big"), dict(endian="little"),
                      dict(endian="big", core="mips64", program="board_counter"),
                      dict(endian="little", core="mips64", program="board_counter")]

    def test_the_programs_code_reads_as_objdump_prints_it(self):
        def check(board, tiny):
            start, code = objdump_contents(board.elf, ".text")
            self.assertEqual(self.xq.ReadMemoryBlock(start, len(code), 0), code)
            # Words come in the core's byte order; an unaligned stretch starts where asked.
            order = ">" if board.endian == "big" else "<"
            words = len(code) // 4
            self.assertEqual(list(self.xq.ReadMemoryBlock(start, words, 4)),
                             list(struct.unpack(order + "%dI" % words, code[:4 * words])))
            self.assertEqual(self.xq.ReadMemoryBlock(start + 3, 7, 0), code[3:10])
            self.assertEqual(self.xq.ReadLong(start + 8), struct.unpack(order + "I",
                                                                        code[8:12])[0])
        self.each_board(check)

    def test_writes_are_what_xqtiny_reads_back(self):
        def check(board, tiny):
            at = self.scratch(board)
            values = [0x11223344 + 0x01010101 * n for n in range(8)]
            self.xq.WriteMemory(at, len(values), 4, values)
            self.assertEqual([tiny.ReadMemory(at + 4 * n, 4) for n in range(len(values))],
                             values)
            # The bytes of a word lie in the core's byte order.
            first = [tiny.ReadMemory(at + n, 1) for n in range(4)]
            self.assertEqual(first, [0x11, 0x22, 0x33, 0x44] if board.endian == "big"
                             else [0x44, 0x33, 0x22, 0x11])
            # A byte written alone changes that byte only.
            self.xq.WriteMemory(at + 5, 1, 1, [0xA5])
            expected = bytearray(struct.pack((">" if board.endian == "big" else "<") + "I",
                                             values[1]))
            expected[1] = 0xA5
            self.assertEqual(bytes(tiny.ReadMemory(at + 4 + n, 1) for n in range(4)),
                             bytes(expected))
            # And XQ reads back what XQtiny writes.
            tiny.WriteMemory(at + 8, 0x0BADF00D)
            self.assertEqual(self.xq.ReadLong(at + 8), 0x0BADF00D)
        self.each_board(check)


class XQMipsKsegAliasTest(HaltedOnEachBoard, unittest.TestCase):
    board_variants = [dict(endian="big"),
                      dict(endian="little", core="mips64", program="board_counter",
                           tap_items=["segctl"])]

    def test_kseg0_and_kseg1_show_the_same_memory(self):
        def check(board, tiny):
            kseg0 = self.scratch(board) + 0x100
            kseg1 = kseg0 + 0x20000000
            # Each side read first, so that nothing the reads kept can hide the writes.
            self.xq.ReadLong(kseg0)
            self.xq.ReadLong(kseg1 + 4)
            self.xq.WriteLong(kseg1, 0x1234ABCD)
            self.assertEqual(self.xq.ReadLong(kseg0), 0x1234ABCD)
            self.xq.WriteLong(kseg0 + 4, 0x0BADCAFE)
            self.assertEqual(self.xq.ReadLong(kseg1 + 4), 0x0BADCAFE)
            self.assertEqual([tiny.ReadMemory(kseg1, 4), tiny.ReadMemory(kseg0 + 4, 4)],
                             [0x1234ABCD, 0x0BADCAFE])
            if board.tap_items:
                # Segment Control: XQ reads the registers that decide the pair as XQtiny does.
                self.assertEqual(self.xq.ReadRegisters(["segctl0", "segctl1", "segctl2"]),
                                 tiny.ReadRegisters([141, 173, 205]))
        self.each_board(check)


if __name__ == "__main__":
    unittest.main()
