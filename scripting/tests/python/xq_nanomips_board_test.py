"""EJTAG debug of a nanoMIPS core, from python3 with the deliverable module over XQ-sim serving
the simulated board behind a BusBlaster: the board's I7200 core (Unicorn's nanoMIPS model),
little-endian, runs no program but its boot ROM's counting loop

    0xBFC00000  ADDIU[32] $a0, $a0, 1
    0xBFC00004  ADDIU[32] $a1, $a1, 2
    0xBFC00008  BC[32]    0xBFC00000

and XQ halts it, reads and writes its registers and memory, single-steps it and lets it run,
each effect read back through a second connection or the core's own count. XQ-sim runs every
one of these through its nanoMIPS debug code."""
import unittest

import XQscript
from xq_sim_fixture import EachBoard, SimulatedBoard

LOOP = [0xBFC00000, 0xBFC00004, 0xBFC00008]
# RAM through kseg0 and kseg1.
RAM = 0x80010000
RAM_UNCACHED = 0xA0010000


class NanomipsBoard(SimulatedBoard):
    """A board whose cores are of the I7200 profile (or the profile a subclass names): no
    program (the board's programs are MIPS32 code)."""

    profile = "I7200"

    def taps(self):
        return [",".join(["mips32,profile=%s,endian=%s,idcode=0x%08x"
                          % (self.profile, self.endian, code)] + self.tap_items)
                for code in self.idcodes]


class EachNanomipsBoard(EachBoard):
    """EachBoard with boards of nanoMIPS cores. Little-endian only: XQ-sim serves a nanoMIPS
    core's debug code over JTAG with its halfwords exchanged, which a big-endian core reads the
    wrong way round."""

    board_class = NanomipsBoard


class NanomipsSession:
    """Each test's XQ connected to the class's first board, its core halted."""

    def setUp(self):
        self.board = self.boards[0]
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.xq.AddTarget(self.board.identifier)
        # An earlier test may have left the core halted.
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())

    def tearDown(self):
        self.xq.Disconnect()


class XQNanomipsBoardTest(NanomipsSession, EachNanomipsBoard, unittest.TestCase):
    board_variants = [{"kind": "BusBlaster", "endian": "little"}]

    def registers(self, names):
        """The registers through a connection of their own."""
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            return list(tiny.ReadRegisters(names))
        finally:
            del tiny

    def test_a_halted_core_is_in_its_loop_and_reports_nanomips(self):
        self.assertIn(self.xq.ReadRegister("pc"), LOOP)
        # PRId, Config0 and Config3 as the board's core reports them: Unicorn's I7200 words,
        # Config3 without trace logic, the MT ASE and a coherence manager.
        self.assertEqual(self.registers([87, 88, 184]), [0x00010000, 0x80040882, 0x860D7E28])

    def test_registers_written_read_back_through_a_second_connection(self):
        self.xq.WriteRegister("a0", 0x12345678)
        self.xq.WriteRegister("s3", 0x9ABCDEF0)
        self.assertEqual(self.xq.ReadRegister("a0"), 0x12345678)
        # $a0 is register 4, $s3 register 19 (nanoMIPS numbering).
        self.assertEqual(self.registers([4, 19]), [0x12345678, 0x9ABCDEF0])

    def test_memory_written_reads_back_through_both_segments_and_a_second_connection(self):
        words = [0x01234567, 0x89ABCDEF, 0x0BADF00D, 0x5A5AA5A5]
        self.xq.WriteMemory(RAM, len(words), 4, words)
        self.assertEqual(list(self.xq.ReadMemoryBlock(RAM_UNCACHED, len(words), 4)), words)
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            self.assertEqual([tiny.ReadMemory(RAM + 4 * k, 4) for k in range(len(words))],
                             words)
            tiny.WriteMemory(RAM + 2, 0xBEEF, 2)
        finally:
            del tiny
        # A little-endian core: the halfword at +2 is the word's high half.
        self.assertEqual(list(self.xq.ReadMemoryBlock(RAM, 1, 4)), [0xBEEF4567])

    def test_single_steps_go_round_the_loop_counting(self):
        self.xq.WriteRegister("pc", LOOP[0])
        self.xq.WriteRegister("a0", 10)
        self.xq.WriteRegister("a1", 100)
        seen = []
        for _ in range(7):
            self.assertTrue(self.xq.Step())
            seen.append((self.xq.ReadRegister("pc"),
                         self.xq.ReadRegister("a0"), self.xq.ReadRegister("a1")))
        # BC has no delay slot: after it the next step is the loop's first instruction.
        self.assertEqual(seen, [(LOOP[1], 11, 100), (LOOP[2], 11, 102), (LOOP[0], 11, 102),
                                (LOOP[1], 12, 102), (LOOP[2], 12, 104), (LOOP[0], 12, 104),
                                (LOOP[1], 13, 104)])
        self.assertEqual(self.registers([4, 5]), [13, 104])

    def test_a_resumed_core_counts_on_until_halted(self):
        self.xq.WriteRegister("pc", LOOP[0])
        self.xq.WriteRegister("a0", 0)
        self.xq.WriteRegister("a1", 0)
        self.xq.Run()
        self.assertTrue(self.xq.IsRunning())
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            self.assertEqual(tiny.GetState()[0], "running")
        finally:
            del tiny
        self.assertTrue(self.xq.Stop())
        a0, a1 = self.xq.ReadRegister("a0"), self.xq.ReadRegister("a1")
        pc = self.xq.ReadRegister("pc")
        self.assertGreater(a0, 0)
        # Stopped between instructions of the loop: $a1 has counted twice for each $a0 count,
        # less one when the stop fell between the two additions.
        self.assertIn(pc, LOOP)
        self.assertEqual(a1, 2 * a0 - (2 if pc == LOOP[1] else 0))


if __name__ == "__main__":
    unittest.main()
