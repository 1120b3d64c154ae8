"""Single steps on the chain model's Korva 2.1 core from python3 with the deliverable module: each
step runs one instruction of the core's program. Where the core stands and that it stopped again
are read from the chain server, the second path; the counter the program adds to is read as the
script's register."""
import unittest

import XQscript
from xq_korva_chain_breakpoint_test import CODE, KorvaProgramBoard

# Each step: the PC it ends at and D0.0 then. The program adds 1, 2 and 4 to D0.0 and branches
# back three words to its start.
STEPS = [(CODE + 4, 1), (CODE + 8, 3), (CODE + 12, 7), (CODE, 7), (CODE + 4, 8)]


class XQKorvaChainStepTest(unittest.TestCase):
    def test_each_step_runs_one_instruction(self):
        board = KorvaProgramBoard().start()
        xq = XQscript.CreateXQ()
        try:
            xq.Disconnect()
            self.assertTrue(xq.AddTarget(board.identifier),
                            xq.GetScanTargetLog(board.identifier))
            if xq.IsRunning():
                xq.Stop()
            self.assertEqual(xq.ReadRegister("PC"), CODE)
            self.assertEqual(board.korva_core(CODE)["pc"], CODE)
            for pc, counter in STEPS:
                with self.subTest(pc=hex(pc)):
                    self.assertTrue(xq.Step())
                    self.assertEqual(board.korva_core(CODE)["pc"], pc)
                    self.assertEqual(board.korva_core(CODE)["running"], 0)
                    self.assertEqual(xq.ReadRegister("PC"), pc)
                    self.assertEqual(xq.ReadRegister("D0Re0"), counter)
                    self.assertEqual(xq.GetThreadStatus()[4],
                                     "SINGLE STEP to 0x%08x-COMPLETED [CPU-TRACED]" % pc)
        finally:
            xq.Disconnect()
            board.stop()


if __name__ == "__main__":
    unittest.main()
