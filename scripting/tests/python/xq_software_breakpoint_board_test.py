"""Software breakpoints stay out of sight of scripts, from python3 over XQ-sim serving the
simulated board in both byte orders: with a breakpoint planted on the demonstration program's
demo_tick, XQ's reads over it give the program's own bytes (the section as mips-linux-gnu-objcopy
-O binary writes it out of the ELF), while the probe itself (an XQtiny beside XQ, which knows
nothing of XQ's breakpoints) reads the ISA's SDBBP there; a write across the breakpoint keeps the
op-code in memory and becomes the instruction that clearing the breakpoint puts back."""
import struct
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder, elf_section, elf_symbols, halted_core

# SDBBP: the fixed bits of the instruction word and their value.
SDBBP = (0xFC00003F, 0x7000003F)
# Instructions written across the breakpoint: addiu v0, zero, 1 / addiu v1, zero, 2 /
# addiu a0, zero, 3.
WRITTEN = (0x24020001, 0x24030002, 0x24040003)


class XQSoftwareBreakpointBoardTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def on_each_core(self, check):
        """Runs check(board, order, tiny, demo_tick, text address, text bytes) on each board's
        halted core, then clears the breakpoints and puts the program back as the ELF has it."""
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                text_address, text = elf_section(board.elf, ".text")
                tick = elf_symbols(board.elf)["demo_tick"][0]
                halted_core(xq, board.identifier)
                tiny = XQscript.XQtiny(board.identifier)
                try:
                    check(board, ">" if board.endian == "big" else "<", tiny, tick,
                          text_address, text)
                finally:
                    xq.ClearAllBreakpoints()
                    xq.WriteMemory(text_address, len(text), 0, text)
                    xq.Disconnect()

    def assert_planted(self, tiny, address):
        word = tiny.ReadMemory(address, 4)
        self.assertEqual(word & SDBBP[0], SDBBP[1], hex(word))

    def test_reads_over_a_breakpoint_give_the_program(self):
        xq = self.xq

        def check(board, order, tiny, tick, text_address, text):
            made = xq.CreateBreakpoint(0, tick)
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            self.assert_planted(tiny, tick)
            # The whole section, and windows that start, end or lie inside the breakpoint.
            self.assertEqual(xq.ReadMemoryBlock(text_address, len(text), 0), text)
            offset = tick - text_address
            for start, length in ((tick - 6, 8), (tick + 2, 6), (tick + 1, 2), (tick, 4)):
                with self.subTest(start=hex(start), length=length):
                    at = start - text_address
                    self.assertEqual(xq.ReadMemoryBlock(start, length, 0),
                                     text[at:at + length])
            word = struct.unpack(order + "I", text[offset:offset + 4])[0]
            self.assertEqual(xq.ReadLong(tick), word)
            self.assertEqual(list(xq.ReadMemoryBlock(tick, 1, 4)), [word])
            # Cleared, the probe reads the program's instruction again.
            xq.ClearBreakpoint(made)
            self.assertEqual(tiny.ReadMemory(tick, 4), word)
        self.on_each_core(check)

    def test_a_write_across_a_breakpoint_keeps_the_opcode(self):
        xq = self.xq

        def check(board, order, tiny, tick, text_address, text):
            made = xq.CreateBreakpoint(0, tick)
            data = struct.pack(order + "3I", *WRITTEN)
            xq.WriteMemory(tick - 4, len(data), 0, data)
            # XQ reads what it wrote; the probe sees the written words on either side and the
            # op-code still planted between them.
            self.assertEqual(xq.ReadMemoryBlock(tick - 4, len(data), 0), data)
            self.assertEqual(tiny.ReadMemory(tick - 4, 4), WRITTEN[0])
            self.assert_planted(tiny, tick)
            self.assertEqual(tiny.ReadMemory(tick + 4, 4), WRITTEN[2])
            # A word write on the breakpoint alone too.
            xq.WriteLong(tick, WRITTEN[1] + 4)
            self.assertEqual(xq.ReadLong(tick), WRITTEN[1] + 4)
            self.assert_planted(tiny, tick)
            # The written instruction is what clearing the breakpoint puts back.
            xq.ClearBreakpoint(made)
            self.assertEqual([tiny.ReadMemory(tick + 4 * n, 4) for n in (-1, 0, 1)],
                             [WRITTEN[0], WRITTEN[1] + 4, WRITTEN[2]])
            self.assertEqual(list(xq.ReadMemoryBlock(tick - 4, 3, 4)),
                             [WRITTEN[0], WRITTEN[1] + 4, WRITTEN[2]])
        self.on_each_core(check)


if __name__ == "__main__":
    unittest.main()
