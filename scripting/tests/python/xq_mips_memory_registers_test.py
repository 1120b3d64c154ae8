"""The deliverable's MIPS thread models from python3 over XQ-sim serving the simulated board, in
both byte orders, for their memory map and register blocks: XQ-sim's probe is hardware, so the
default map holds only the boot exception vector page, read-only, until EnableAllMemory opens the
whole space or a board description chosen for the probe gives its RAM; reads and writes the map
refuses never reach the board; the general block comes in one register request, its values those
XQtiny reads; and the demonstration probe's MIPS core answers its registers through its register
blocks."""
import os
import tempfile
import unittest

import XQscript
from probe_exchanges import CountingProxy, add_target, exchanges
from xq_sim_fixture import EachByteOrder

GPRS = ["r%d" % n for n in range(32)]
# The boot exception vector page as a 64-bit thread holds it (the core's 32-bit addresses
# sign-extended), and the whole 64-bit space.
BEV_PAGE = [0xFFFFFFFFBFC00000, 0xFFFFFFFFBFC00FFF, "r"]
WHOLE_SPACE = [0, 0xFFFFFFFFFFFFFFFF, "rw"]
# A word of the board's RAM (16 MiB from physical 0, seen through kseg0) the program leaves alone.
RAM_WORD = 0x80800000
BEV = 0xBFC00000
DENIED = "Failed - access denied due to ZIZ"
# A board description that gives the first MiB of RAM, read-write, as the 64-bit thread sees it.
BOARD_DESCRIPTION = """<?xml version="1.0"?>
<ioconfig>
<Processor N="board core">
  <mt N="Ram"><mtv>0</mtv>
    <mb N="ram"><s>0xffffffff80800000</s><en>0xffffffff808fffff</en><rw/><sw/></mb>
    <mb N="boot"><s>0xffffffffbfc00000</s><en>0xffffffffbfc00fff</en><ro/><sw/></mb>
  </mt>
</Processor>
</ioconfig>
"""


class OnEachBoard(EachByteOrder):
    """A new XQ per test and each board's target added for the check in turn."""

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

    def refused(self, operation):
        """The text of the error an access raises, its address line dropped."""
        with self.assertRaises(XQscript.Error) as caught:
            operation()
        lines = str(caught.exception).split("\n")
        self.assertTrue(lines[0].startswith("Unable to "), caught.exception)
        return lines[1:]



class XQMipsMemoryAndRegistersTest(OnEachBoard, unittest.TestCase):
    def test_hardware_sees_the_boot_vector_page_until_all_memory_is_enabled(self):
        # All memory stays enabled for the probe in this process: one test shows both sides.
        def check(board):
            self.assertEqual(self.xq.GetValidRanges(0), [BEV_PAGE])
            # The page holds the reset code XQtiny reads there.
            tiny = XQscript.XQtiny(board.identifier)
            self.assertEqual(list(self.xq.ReadMemoryBlock(BEV, 4, 4)),
                             [tiny.ReadMemory(BEV + 4 * i, 4) for i in range(4)])
            kept = tiny.ReadMemory(RAM_WORD, 4)
            boot = tiny.ReadMemory(BEV, 4)
            self.assertEqual(self.refused(lambda: self.xq.ReadLong(RAM_WORD)), [DENIED])
            self.assertEqual(self.refused(lambda: self.xq.WriteLong(RAM_WORD, kept ^ 0xFFFF)),
                             [DENIED])
            # The boot page is read-only: a write there is refused and leaves the code alone.
            self.assertEqual(self.refused(lambda: self.xq.WriteLong(BEV, boot ^ 0xFFFF)),
                             [DENIED])
            # A block across the page's end: the page's words come, the rest is refused.
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.ReadMemoryBlock(BEV + 0xFF8, 4, 4)
            self.assertIn(DENIED, str(caught.exception))
            self.assertEqual((tiny.ReadMemory(RAM_WORD, 4), tiny.ReadMemory(BEV, 4)), (kept, boot))

            self.xq.EnableAllMemory(board.identifier)
            self.assertEqual(self.xq.GetValidRanges(0), [WHOLE_SPACE])
            self.assertEqual(self.xq.ReadLong(RAM_WORD), kept)
            self.xq.WriteLong(RAM_WORD, kept ^ 0xFFFF)
            self.assertEqual(tiny.ReadMemory(RAM_WORD, 4), kept ^ 0xFFFF)
            tiny.WriteMemory(RAM_WORD, kept)
        self.each_board(check)

    def test_the_general_block_is_one_register_request(self):
        for board in self.boards:
            with self.subTest(endian=board.endian), CountingProxy(board.port) as proxy:
                # XQ reaches the board's probe through a proxy that counts the exchanges.
                self.assertTrue(add_target(self.xq, proxy))
                try:
                    self.check_the_general_block(board, proxy)
                finally:
                    self.xq.Disconnect()
                    self.xq.RemoveTarget(board.identifier)

    def check_the_general_block(self, board, proxy):
        def register_requests(operation):
            return exchanges(proxy, operation).count("read_registers")

        # The first halt finds the FPU enabled in Status and reads FIR once to follow it.
        self.xq.Run()
        self.xq.Stop()
        self.xq.ReadRegister("r1")
        self.xq.Run()
        self.xq.Stop()
        values = []
        self.assertEqual(register_requests(lambda: values.extend(self.xq.ReadRegisters(
            GPRS + ["hi", "lo", "pc", "status", "cause", "epc", "badvaddr"]))), 1)
        # Read again in the same halt, in a call of its own: nothing the probe answers says
        # whether another client changed the core since the last call, so the call reads the
        # block again, in one request still.
        again = []
        self.assertEqual(register_requests(lambda: again.append(self.xq.ReadRegister("r29"))), 1)
        self.assertEqual(again, [values[29]])
        tiny = XQscript.XQtiny(board.identifier)
        direct = tiny.ReadRegisters(list(range(32)) + [64, 65, 66, 84, 85, 86, 80])
        # The board's core has 32-bit registers: the thread answers them as XQtiny reads them,
        # the pc too, not widened as the thread's addresses are.
        self.assertEqual(values, direct)


class XQMipsBoardDescriptionTest(OnEachBoard, unittest.TestCase):
    """Boards of its own: the other class enables all memory for its probes."""

    def test_a_board_description_chosen_for_the_probe_opens_its_ram(self):
        with tempfile.TemporaryDirectory() as scratch:
            description = os.path.join(scratch, "board_core.xml")
            with open(description, "w") as f:
                f.write(BOARD_DESCRIPTION)

            def check(board):
                tiny = XQscript.XQtiny(board.identifier)
                self.assertEqual(self.xq.GetValidRanges(0),
                                 [[0xFFFFFFFF80800000, 0xFFFFFFFF808FFFFF, "rw"], BEV_PAGE])
                kept = tiny.ReadMemory(RAM_WORD, 4)
                self.assertEqual(self.xq.ReadLong(RAM_WORD), kept)
                self.xq.WriteLong(RAM_WORD + 4, 0x5A5A0001)
                self.assertEqual(tiny.ReadMemory(RAM_WORD + 4, 4), 0x5A5A0001)
                # RAM the description leaves out stays refused.
                self.assertEqual(self.refused(lambda: self.xq.ReadLong(RAM_WORD + 0x100000)),
                                 [DENIED])

            for board in self.boards:
                self.xq.SetZIZSettings(board.identifier, True, [description])
            try:
                self.each_board(check)
            finally:
                for board in self.boards:
                    self.xq.SetZIZSettings(board.identifier, False, [])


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
