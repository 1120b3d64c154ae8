"""The Vantle mode of the chain model's Korva 2 cores, from python3 with the deliverable module:
each thread's mode is bit 7 of its CT.29, which the script writes as the register TXPRIVEXT or
through the register's memory-mapped copy at 0x048000E8 + 0x1000 per thread. In Vantle mode the
Vantle code memory type shows each 16-bit unit of memory, which lies packed at the translated
address, as a word with 0xFFFF above it; the Vantle data type and plain memory show memory as it
is. CT.29 and the memory words are read back from the chain server, the second path."""
import unittest

import XQscript
from xq_korva_chain_identity_test import KorvaIdentityBoard

WORDS = 4
VANTLE_DATA = 1
VANTLE_CODE = 2
MODE_BIT = 0x80
MODE_COPY = 0x048000E8
MODE_COPY_STRIDE = 0x1000
# Vantle code at the start of an 8 MiB window: the view's words at VIEW, the units they show at
# PACKED, half the offset into the window.
VIEW = 0x08000100
PACKED = 0x08000080
VIEW_WORDS = [0x11223344, 0x99887766]
PACKED_WORD = 0x5566AABB
SHOWN = [0xFFFFAABB, 0xFFFF5566]
# A 1 MiB window (bits 20 and 23 set) that ends where the next 8 MiB window starts.
BOUNDARY = 0x09000000
BEFORE_BOUNDARY = BOUNDARY - 8
# Its translated address; the next window's first units lie at its own start.
BEFORE_PACKED = 0x08EFFFFC


# The last words of an 8 MiB window and the first of memory in no window (bit 23 set, bit 20
# clear) after it.
WINDOW_END = 0x087FFFF8
NO_WINDOW = 0x08800000
EDGE_WORDS = [0x01020304, 0x05060708, 0x0A0B0C0D]
# Thread 0 runs a branch to itself (0xA3..oooo moves the PC by 4 o) at CODE.
CODE = 0x10000000
LOOP = 0xA3000000
SOFTWARE = 0
STOP_LIMIT = 10


class KorvaVantleBoard(KorvaIdentityBoard):
    """A Zib core of two threads (a Korva 2 core), with Vantle code in its memory."""

    def __init__(self):
        super().__init__(5, [12, 12])
        words = {CODE: LOOP, WINDOW_END: EDGE_WORDS[0], WINDOW_END + 4: EDGE_WORDS[1],
                 NO_WINDOW: EDGE_WORDS[2], VIEW: VIEW_WORDS[0], VIEW + 4: VIEW_WORDS[1], PACKED: PACKED_WORD,
                 BEFORE_BOUNDARY: 0xA1A2A3A4, BEFORE_BOUNDARY + 4: 0xB1B2B3B4,
                 BOUNDARY: 0x0304F1F2, BOUNDARY + 4: 0xD1D2D3D4,
                 BEFORE_PACKED: 0x0102E1E2}
        self.description += "," + ",".join(
            ["mem=0x%x:0x%x" % item for item in sorted(words.items())] + ["reg=0:5:0:0x%x" % CODE])

    def vantle(self, address=0):
        """The chain server's view of the core: CT.29 and the Vantle mode bit of each thread, and
        the memory word at the address."""
        found = self.ask("vantle", "vantle ", "its Korva core's Vantle mode")
        items = dict(item.split("=") for item in found.split()[2:])
        word = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        return {"ct29": [int(value, 0) for value in items["ct29"].split(":")],
                "mode": [int(value) for value in items["mode"].split(":")],
                "word": int(dict(item.split("=") for item in word.split()[2:])["word"], 0)}


def stopped_threads(test, xq, board):
    """The board's two threads, added to the XQ and stopped, the first one selected."""
    targets = xq.AddTarget(board.identifier)
    test.assertEqual(len(targets), 2, xq.GetScanTargetLog(board.identifier))
    for target in targets:
        xq.SelectTarget(target)
        if xq.IsRunning():
            xq.Stop()
    xq.SelectTarget(targets[0])
    return targets


class XQKorvaChainVantleTest(unittest.TestCase):
    def setUp(self):
        self.board = KorvaVantleBoard().start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.targets = stopped_threads(self, self.xq, self.board)

    def tearDown(self):
        try:
            self.xq.Disconnect()
        finally:
            self.board.stop()

    def code_view(self, address=VIEW, count=2):
        return list(self.xq.ReadMemoryBlock(address, count, WORDS, VANTLE_CODE))

    def test_the_mode_follows_ct29_and_its_memory_mapped_copy(self):
        self.assertEqual(self.board.vantle()["mode"], [0, 0])
        self.assertEqual(self.xq.ReadRegister("TXPRIVEXT"), 0)
        # Out of Vantle mode the code type is memory as it is.
        self.assertEqual(self.code_view(), VIEW_WORDS)

        self.assertTrue(self.xq.WriteRegister("TXPRIVEXT", MODE_BIT))
        self.assertEqual(self.board.vantle()["ct29"], [MODE_BIT, 0])
        self.assertEqual(self.board.vantle()["mode"], [1, 0])
        self.assertEqual(self.code_view(), SHOWN)
        self.assertEqual(list(self.xq.ReadMemoryBlock(VIEW, 2, WORDS, VANTLE_DATA)), VIEW_WORDS)
        self.assertEqual(list(self.xq.ReadMemoryBlock(VIEW, 2, WORDS)), VIEW_WORDS)

        # Thread 0's copy of CT.29 turns the mode off again.
        self.xq.WriteLong(MODE_COPY, 0x10)
        self.assertEqual(self.board.vantle()["ct29"], [0x10, 0])
        self.assertEqual(self.board.vantle()["mode"], [0, 0])
        self.assertEqual(self.code_view(), VIEW_WORDS)

        # Thread 1 has its own copy, and its mode is its own.
        self.xq.SelectTarget(self.targets[1])
        self.assertEqual(self.code_view(), VIEW_WORDS)
        self.xq.WriteLong(MODE_COPY + MODE_COPY_STRIDE, MODE_BIT)
        self.assertEqual(self.board.vantle()["ct29"], [0x10, MODE_BIT])
        self.assertEqual(self.board.vantle()["mode"], [0, 1])
        self.assertEqual(self.code_view(), SHOWN)
        self.assertEqual(self.xq.ReadRegister("TXPRIVEXT"), MODE_BIT)
        self.xq.SelectTarget(self.targets[0])
        self.assertEqual(self.code_view(), VIEW_WORDS)

    def test_a_write_of_the_code_type_puts_the_unit_at_the_translated_address(self):
        self.assertTrue(self.xq.WriteRegister("TXPRIVEXT", MODE_BIT))
        self.xq.WriteMemoryBlock(VIEW + 4, 1, WORDS, [0xFFFF1234], VANTLE_CODE)
        self.assertEqual(self.board.vantle(PACKED)["word"], 0x1234AABB)
        self.assertEqual(self.board.vantle(VIEW + 4)["word"], VIEW_WORDS[1])
        self.assertEqual(self.code_view(), [SHOWN[0], 0xFFFF1234])

    def test_a_read_across_a_window_boundary_reads_each_window_at_its_own_address(self):
        self.assertTrue(self.xq.WriteRegister("TXPRIVEXT", MODE_BIT))
        # Two words before the boundary in the 1 MiB window, two after it in the 8 MiB one.
        self.assertEqual(self.code_view(BEFORE_BOUNDARY, 4),
                         [0xFFFFE1E2, 0xFFFF0102, 0xFFFFF1F2, 0xFFFF0304])
        self.assertEqual(list(self.xq.ReadMemoryBlock(BEFORE_BOUNDARY, 4, WORDS, VANTLE_DATA)),
                         [0xA1A2A3A4, 0xB1B2B3B4, 0x0304F1F2, 0xD1D2D3D4])
        self.assertEqual(self.board.vantle(BEFORE_PACKED)["word"], 0x0102E1E2)

    def test_a_breakpoint_in_vantle_code_is_kept_packed_at_the_translated_address(self):
        self.assertTrue(self.xq.WriteRegister("TXPRIVEXT", MODE_BIT))
        made = self.xq.CreateBreakpoint(SOFTWARE, "0x%x" % VIEW)
        self.assertTrue(made)
        # The break is planted as the core runs, in the word form of a Vantle unit, and stays
        # while the core is stopped.
        self.assertTrue(self.xq.Run())
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        planted = self.board.vantle(VIEW)["word"]
        self.assertEqual(planted >> 16, 0xFFFF, hex(planted))
        self.assertNotEqual(planted, VIEW_WORDS[0])
        # A plain read that stays in Vantle code meets no patch at the breakpoint's own address.
        self.assertEqual(self.xq.ReadLong(VIEW), planted)
        # A write of the data view at the translated address keeps the packed break unit there
        # and replaces the unit the breakpoint saved.
        self.xq.WriteMemoryBlock(PACKED, 2, 0, [0x34, 0x12], VANTLE_DATA)
        self.assertEqual(self.board.vantle(PACKED)["word"], (PACKED_WORD & 0xFFFF0000) | (planted & 0xFFFF))
        self.assertEqual(list(self.xq.ReadMemoryBlock(PACKED, 2, 0, VANTLE_DATA)), [0x34, 0x12])
        # Cleared, the breakpoint puts the saved unit back in its word form.
        self.xq.ClearBreakpoint(made)
        self.assertEqual(self.board.vantle(VIEW)["word"], 0xFFFF1234)

    def test_a_read_out_of_vantle_code_meets_the_breakpoints_of_each_part_on_its_own(self):
        self.assertTrue(self.xq.WriteRegister("TXPRIVEXT", MODE_BIT))
        inside = self.xq.CreateBreakpoint(SOFTWARE, "0x%x" % WINDOW_END)
        outside = self.xq.CreateBreakpoint(SOFTWARE, "0x%x" % NO_WINDOW)
        self.assertTrue(inside and outside)
        self.assertTrue(self.xq.Run())
        self.xq.Stop()
        planted = [self.board.vantle(WINDOW_END)["word"], self.board.vantle(NO_WINDOW)["word"]]
        self.assertNotIn(EDGE_WORDS[0], planted)
        self.assertNotIn(EDGE_WORDS[2], planted)
        # Whole, the read leaves Vantle code and would see both originals; in its parts the
        # Vantle part meets no patch and the other part sees its original.
        self.assertEqual(list(self.xq.ReadMemoryBlock(WINDOW_END, 3, WORDS)),
                         [planted[0], EDGE_WORDS[1], EDGE_WORDS[2]])
        self.assertEqual(list(self.xq.ReadMemoryBlock(WINDOW_END, 3, WORDS, VANTLE_DATA)),
                         [planted[0], EDGE_WORDS[1], EDGE_WORDS[2]])
        self.assertEqual(list(self.xq.ReadMemoryBlock(NO_WINDOW, 1, WORDS)), [EDGE_WORDS[2]])
        self.xq.ClearBreakpoint(inside)
        self.xq.ClearBreakpoint(outside)
        self.assertEqual(self.board.vantle(WINDOW_END)["word"], EDGE_WORDS[0])
        self.assertEqual(self.board.vantle(NO_WINDOW)["word"], EDGE_WORDS[2])


if __name__ == "__main__":
    unittest.main()
