"""The complex break and trigger block of the board's MIPS32 core, read by register name from
python3 through XQ-sim: a core with the block announces it in DCR bit 10 and describes it in CBTC
(pass counters, tuples, qualifiers and priming), and keeps what a script writes to a complex
control register; a core described as nocomplex has neither, and its complex control registers
keep nothing. What a script writes is read back by a second client of the probe; the registers
read by name are the ones the register table numbers (DCR 719, CBTC 927)."""
import unittest

import XQscript
from xq_sim_fixture import EachBoard

DCR_CBT = 1 << 10
DCR_INST_BRK = 1 << 16
DCR_DATA_BRK = 1 << 17
# CBTC: pass counters, tuples, qualifiers, priming.
CBTC_FEATURES = 0xF
DCR_ID = 719
CBTC_ID = 927
# DBCC: Q, PrCnd and TUP.
DBCC_QUALIFIED = 1 << 4
DBCC_PRIMED_SHIFT = 10
DBCC_TUPLE = 1 << 15
# IBCC: Q, the qualifying data comparator (one bit for two), CBE and the two PrCnd bits.
IBCC_KEPT = 0xE30


class XQComplexTriggersBoardTest(EachBoard, unittest.TestCase):
    # Behind a BusBlaster, a probe whose cores' comparators the thread programs.
    board_variants = ({"kind": "BusBlaster"}, {"kind": "BusBlaster", "tap_items": ["nocomplex"]})

    def each_board(self, check):
        for board in self.boards:
            with self.subTest(complex="nocomplex" not in board.tap_items):
                check(board, "nocomplex" not in board.tap_items)

    def test_dcr_and_cbtc_announce_the_block(self):
        def check(board, complex):
            tiny = XQscript.XQtiny(board.identifier)
            dcr = tiny.ReadRegister("ejtag_dcr")
            self.assertEqual(dcr & (DCR_INST_BRK | DCR_DATA_BRK), DCR_INST_BRK | DCR_DATA_BRK)
            self.assertEqual(bool(dcr & DCR_CBT), complex, hex(dcr))
            self.assertEqual(tiny.ReadRegister("ejtag_cbtc"), CBTC_FEATURES if complex else 0)
            self.assertEqual(list(tiny.ReadRegisters([DCR_ID, CBTC_ID])),
                             [dcr, CBTC_FEATURES if complex else 0])
            # CBTC is read only.
            tiny.WriteRegister("ejtag_cbtc", 0)
            self.assertEqual(XQscript.XQtiny(board.identifier).ReadRegister("ejtag_cbtc"),
                             CBTC_FEATURES if complex else 0)
        self.each_board(check)

    def test_a_complex_control_register_keeps_the_bits_of_the_profile(self):
        def check(board, complex):
            tiny = XQscript.XQtiny(board.identifier)
            tiny.WriteRegister("ejtag_ibcc2", 0xFFFFFFFF)
            other = XQscript.XQtiny(board.identifier)
            self.assertEqual(other.ReadRegister("ejtag_ibcc2"), IBCC_KEPT if complex else 0)
            tiny.WriteRegister("ejtag_ibcc2", 0)
            self.assertEqual(other.ReadRegister("ejtag_ibcc2"), 0)
        self.each_board(check)

    def test_a_scripts_pass_count_and_complex_state_reach_the_comparator(self):
        # The script's trigger model takes the core's block from what XQ-sim detected: with it,
        # the pass count and the complex state reach the comparator's registers when the trigger
        # is applied; without it, the pass count is left alone and nothing reaches them.
        def check(board, complex):
            xq = XQscript.CreateXQ()
            try:
                xq.Disconnect()
                xq.AddTarget(board.identifier)
                trigger = xq.GetMipsTrigger(1, 0)
                trigger.setAddrOffset(0x80000100)
                trigger.setPassCount(3)
                trigger.setQualified(True)
                trigger.setPrimedIndex(2)
                trigger.setTuple(True)
                xq.ApplyMipsTrigger(trigger)
                tiny = XQscript.XQtiny(board.identifier)
                self.assertEqual(tiny.ReadRegister("ejtag_dba0"), 0x80000100)
                self.assertEqual(tiny.ReadRegister("ejtag_dbpc0"), 3 if complex else 0)
                self.assertEqual(trigger.getPassCount(), 3 if complex else 0)
                self.assertEqual(tiny.ReadRegister("ejtag_dbcc0"),
                                 DBCC_QUALIFIED | (2 << DBCC_PRIMED_SHIFT) | DBCC_TUPLE
                                 if complex else 0)
                self.assertEqual(trigger.isQualified(), complex)
                self.assertEqual(trigger.isTuple(), complex)
            finally:
                xq.Disconnect()
        self.each_board(check)


if __name__ == "__main__":
    unittest.main()
