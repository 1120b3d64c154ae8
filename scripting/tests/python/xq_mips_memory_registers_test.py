"""The deliverable's MIPS thread models from python3 over XQ-sim serving the simulated board, in
both byte orders, for their memory map and register blocks: XQ-sim's probe is hardware, so the
default map holds only the boot exception vector page, read-only, until EnableAllMemory opens the
whole space; the general block comes in one register request, its values those XQtiny reads; and
the demonstration probe's MIPS core answers its registers through its register blocks."""
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

GPRS = ["r%d" % n for n in range(32)]
# The boot exception vector page as a 64-bit thread holds it (the core's 32-bit addresses
# sign-extended), and the whole 64-bit space.
BEV_PAGE = [0xFFFFFFFFBFC00000, 0xFFFFFFFFBFC00FFF, "r"]
WHOLE_SPACE = [0, 0xFFFFFFFFFFFFFFFF, "rw"]


def log_since(before, after):
    """What the transaction log gained: it keeps its latest megabyte only, so the new part is
    found after the end of what it held before."""
    mark = before[-400:]
    at = after.rfind(mark) if mark else -1
    return after[at + len(mark):] if at >= 0 else after


def register_requests(log, identifier):
    """The register reads of the transaction log that went to the board's first core."""
    return log.count("[%s s0c0t0] read_registers(" % identifier)


class XQMipsMemoryAndRegistersTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def each_board(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.assertTrue(self.xq.AddTarget(board.identifier))
                try:
                    check(board)
                finally:
                    self.xq.Disconnect()
                    self.xq.RemoveTarget(board.identifier)

    def test_hardware_sees_the_boot_vector_page_until_all_memory_is_enabled(self):
        def check(board):
            self.assertEqual(self.xq.GetValidRanges(0), [BEV_PAGE])
            # The page holds the reset code XQtiny reads there.
            tiny = XQscript.XQtiny(board.identifier)
            self.assertEqual(list(self.xq.ReadMemoryBlock(0xBFC00000, 4, 4)),
                             [tiny.ReadMemory(0xBFC00000 + 4 * i, 4) for i in range(4)])
            self.xq.EnableAllMemory(board.identifier)
            self.assertEqual(self.xq.GetValidRanges(0), [WHOLE_SPACE])
        self.each_board(check)

    def test_the_general_block_is_one_register_request(self):
        def check(board):
            # The first halt finds the FPU enabled in Status and reads FIR once to follow it.
            self.xq.Run()
            self.xq.Stop()
            self.xq.ReadRegister("r1")
            self.xq.Run()
            self.xq.Stop()
            before = self.xq.GetCommsDiagnosticLog()
            values = self.xq.ReadRegisters(GPRS + ["hi", "lo", "pc", "status", "cause",
                                                   "epc", "badvaddr"])
            log = log_since(before, self.xq.GetCommsDiagnosticLog())
            self.assertEqual(register_requests(log, board.identifier), 1,
                             [l for l in log.splitlines() if "read_registers(" in l])
            tiny = XQscript.XQtiny(board.identifier)
            direct = tiny.ReadRegisters(list(range(32)) + [64, 65, 66, 84, 85, 86, 80])
            self.assertEqual([v & 0xFFFFFFFF for v in values],
                             [v & 0xFFFFFFFF for v in direct])
            # Read again in the same halt: from the block already read.
            before = self.xq.GetCommsDiagnosticLog()
            self.assertEqual(self.xq.ReadRegister("r29"), values[29])
            self.assertEqual(register_requests(
                log_since(before, self.xq.GetCommsDiagnosticLog()), board.identifier), 0)
        self.each_board(check)


class XQMipsDemoRegistersTest(unittest.TestCase):
    PROBE = "demo mips"

    def test_the_demo_mips_core_reads_its_registers_through_its_blocks(self):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            xq.AddTarget(self.PROBE)
            # The demonstration comms keep what is written to a block.
            xq.WriteRegister("r5", 0x1234)
            self.assertEqual(xq.ReadRegister("r5"), 0x1234)
            self.assertEqual(xq.ReadRegisters(["r0", "r5"]), [0, 0x1234])
        finally:
            xq.Disconnect()
            xq.RemoveTarget(self.PROBE)


if __name__ == "__main__":
    unittest.main()
