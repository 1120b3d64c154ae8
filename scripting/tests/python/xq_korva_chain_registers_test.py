"""Korva cores on the chain model behind XQ-sim, from python3 with the deliverable module: the
chain server serves a Korva debug port whose plug-and-play register names a Korva 2.1 or a Zib
core, XQ-sim detects it, and the script reads the thread's registers by their Korva names. The
core registers read are the ones the chain server was told its core holds; the control
registers, which the core keeps in its control area, are read and written through memory at
their addresses, the second path."""
import unittest

import XQscript
from quv_chain_board import KorvaChainBoard

# The core registers the chain server's thread 0 starts with (unit, index, value): D0.0 (D0Re0),
# D0.1 (D0Ar6), D1.4 (D1RtP), A0.0 (A0StP), A0.1 (A0FrP), A1.0 (A1GbP).
CORE_REGISTERS = {"D0Re0": (1, 0, 0x1234ABCD), "D0Ar6": (1, 1, 0x00C0FFEE),
                  "D1RtP": (2, 4, 0x0BADF00D), "A0StP": (3, 0, 0x08001000),
                  "A0FrP": (3, 1, 0x08000FF0), "A1GbP": (4, 0, 0x08004000)}
# Control registers of thread 0 at their addresses in the core's control area (CT.n at 8 n).
TXENABLE_ADDRESS = 0x04800000
TXSTATUS_ADDRESS = 0x04800000 + 8 * 2
TXTIMER_ADDRESS = 0x04800000 + 8 * 4
TXTIMER = 0x00ABCDEF
# TXENABLE of thread 0 of a general thread (capability code 12 in bits 12-15) stopped at reset
# (stop state 1 in bits 1-2).
TXENABLE_AT_RESET = 0xC002
# The cores by the plug-and-play identity their debug port reports.
CORES = {"korva_2_1": 4, "zib": 5}


class XQKorvaChainRegistersTest(unittest.TestCase):
    def test_the_korva_registers_are_read_by_name(self):
        for core, pnp in CORES.items():
            with self.subTest(core=core):
                board = KorvaChainBoard(pnp, CORE_REGISTERS.values()).start()
                xq = XQscript.CreateXQ()
                try:
                    xq.Disconnect()
                    targets = xq.AddTarget(board.identifier)
                    self.assertTrue(targets, xq.GetScanTargetLog(board.identifier))
                    if xq.IsRunning():
                        xq.Stop()
                    for name, (_, _, value) in CORE_REGISTERS.items():
                        self.assertEqual(xq.ReadRegister(name), value, name)
                    self.assertEqual(xq.ReadRegister("TXENABLE"), TXENABLE_AT_RESET)
                    self.assertEqual(xq.ReadLong(TXENABLE_ADDRESS), TXENABLE_AT_RESET)
                    self.assertEqual(xq.ReadRegister("TXSTATUS"),
                                     xq.ReadLong(TXSTATUS_ADDRESS))
                    # A control register written through memory reads so by its name.
                    xq.WriteLong(TXTIMER_ADDRESS, TXTIMER)
                    self.assertEqual(xq.ReadRegister("TXTIMER"), TXTIMER)
                finally:
                    xq.Disconnect()
                    board.stop()


if __name__ == "__main__":
    unittest.main()
