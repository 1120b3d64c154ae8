"""The deliverable's MIPS thread models from python3 over XQ-sim serving the simulated board, in
both byte orders: the scan builds MIPS threads for the board's MIPS32 cores, a halted core's PC
lies in the demo program's loop as the MIPS nm places it, the GPRs, HI, LO and CP0 registers read
by name and by number as the probe reads them in the same halt, "pc" reads without the ISA bit
and as the 32-bit core holds it, and a register write is seen after the core ran on."""
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder, elf_symbols

GPRS = ["r%d" % n for n in range(32)]


class XQMipsThreadTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def each_halted_board(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                targets = self.xq.AddTarget(board.identifier)
                self.assertTrue(targets)
                self.xq.Run()
                self.xq.Stop()
                self.assertFalse(self.xq.IsRunning())
                check(board)
                self.xq.Disconnect()

    def test_the_halted_pc_lies_in_the_programs_loop(self):
        def check(board):
            symbols = elf_symbols(board.elf)
            pc = self.xq.ReadRegister("pc")
            # The loop's functions, its MIPS16e one included.
            inside = [name for name in ("main", "demo_tick", "demo_mix")
                      if symbols[name][0] <= pc < symbols[name][0] + symbols[name][1]]
            self.assertTrue(inside, "pc 0x%x outside main, demo_tick and demo_mix" % pc)
            # The 32-bit core's PC comes as the core holds it: a kseg0 address of 32 bits, with
            # its ISA bit only in "$pc".
            self.assertEqual(pc >> 32, 0)
            self.assertEqual(pc & 1, 0)
            self.assertEqual(self.xq.ReadRegister("$pc") & ~1, pc)
        self.each_halted_board(check)

    def test_registers_by_name_and_number_as_the_probe_reads_them(self):
        control = ["hi", "lo", "status", "cause", "badvaddr", "pc"]

        def check(board):
            values = self.xq.ReadRegisters(GPRS + control)
            tiny = XQscript.XQtiny(board.identifier)
            direct = tiny.ReadRegisters(list(range(32)) + control)
            # Both as the 32-bit core holds its registers.
            self.assertEqual(list(values), list(direct))
            self.assertEqual(values[0], 0)
            # The same registers by their register numbers: GPRs 0 to 31, HI 64, LO 65, PC 66,
            # CP0 Status (12) 84, Cause (13) 85.
            for number, name in ((29, "r29"), (31, "r31"), (64, "hi"), (65, "lo"),
                                 (84, "status"), (85, "cause")):
                self.assertEqual(tiny.ReadRegisters([number])[0], self.xq.ReadRegister(name), name)
            # Halted in debug mode with BEV set.
            self.assertTrue(self.xq.ReadRegister("status") & (1 << 22))
        self.each_halted_board(check)

    def test_a_register_write_is_seen_after_the_core_ran(self):
        def check(board):
            # k1 (r27) is the kernel's scratch register: the demo program leaves it alone.
            self.xq.WriteRegister("r27", 0x5A5A1234)
            self.xq.Run()
            self.assertTrue(self.xq.IsRunning())
            self.xq.Stop()
            self.assertFalse(self.xq.IsRunning())
            self.assertEqual(self.xq.ReadRegister("r27"), 0x5A5A1234)
            tiny = XQscript.XQtiny(board.identifier)
            self.assertEqual(tiny.ReadRegisters([27])[0], 0x5A5A1234)
        self.each_halted_board(check)

    def test_an_unknown_register_is_refused(self):
        def check(board):
            with self.assertRaises(Exception):
                self.xq.ReadRegister("no_such_register")
        self.each_halted_board(check)


if __name__ == "__main__":
    unittest.main()
