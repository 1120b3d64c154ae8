"""XQ's address-range maps from python3 over XQ-sim serving the simulated board: copies of program
ranges declared with MapAddressRange and UnMapAddressRange and read back through GetMapList, the
refusals that leave the map as it was, ClearAddressRangeMaps, and a program load, which starts
the thread's program-file state, and so its map, afresh."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, demo_elf, message_of

MAP_FAILED = "Failed to map address range"
UNMAP_FAILED = "Failed to unmap address range"


def pair(start, end):
    """A range as GetMapList gives it."""
    return [start, end]


class XQAddressRangeMapsBoardTest(BoardTargetPerTest, unittest.TestCase):
    def assertRefused(self, call, text):
        before = self.xq.GetMapList()
        with self.assertRaises(XQscript.Error) as caught:
            call()
        self.assertEqual(type(caught.exception), XQscript.Error)
        self.assertEqual(message_of(caught.exception), text)
        self.assertEqual(self.xq.GetMapList(), before)

    def test_copies_are_listed_with_their_source(self):
        xq = self.xq
        self.assertEqual(xq.GetMapList(), [])
        self.assertTrue(xq.MapAddressRange(0x80001000, 0x80002000, 0x80100000))
        self.assertTrue(xq.MapAddressRange(0x80001000, 0x80002000, 0x80040000))
        self.assertTrue(xq.MapAddressRange(0x80003000, 0x80003100, 0x80200000))
        self.assertEqual(xq.GetMapList(), [
            [pair(0x80001000, 0x80002000),
             [pair(0x80040000, 0x80041000), pair(0x80100000, 0x80101000)]],
            [pair(0x80003000, 0x80003100), [pair(0x80200000, 0x80200100)]],
        ])
        # A copy goes on its own; its source only once it has no copies left.
        self.assertRefused(lambda: xq.UnMapAddressRange(0x80001000, 0x80002000), UNMAP_FAILED)
        self.assertTrue(xq.UnMapAddressRange(0x80100000, 0x80101000))
        self.assertTrue(xq.UnMapAddressRange(0x80040000, 0x80041000))
        self.assertEqual(xq.GetMapList()[0], [pair(0x80001000, 0x80002000), []])
        self.assertTrue(xq.UnMapAddressRange(0x80001000, 0x80002000))
        self.assertEqual(xq.GetMapList(),
                         [[pair(0x80003000, 0x80003100), [pair(0x80200000, 0x80200100)]]])
        xq.ClearAddressRangeMaps()
        self.assertEqual(xq.GetMapList(), [])

    def test_refusals_change_nothing(self):
        xq = self.xq
        self.assertTrue(xq.MapAddressRange(0x80001000, 0x80002000, 0x80100000))
        for call, text in (
                # Onto a copy, onto the source, from inside a copy, empty, reversed.
                (lambda: xq.MapAddressRange(0x80005000, 0x80006000, 0x80100800), MAP_FAILED),
                (lambda: xq.MapAddressRange(0x80005000, 0x80006000, 0x80000800), MAP_FAILED),
                (lambda: xq.MapAddressRange(0x80100000, 0x80100100, 0x80300000), MAP_FAILED),
                (lambda: xq.MapAddressRange(0x80005000, 0x80005000, 0x80300000), MAP_FAILED),
                (lambda: xq.MapAddressRange(0x80006000, 0x80005000, 0x80300000), MAP_FAILED),
                # Never mapped, a part of a copy, a part of a source.
                (lambda: xq.UnMapAddressRange(0x80005000, 0x80006000), UNMAP_FAILED),
                (lambda: xq.UnMapAddressRange(0x80100800, 0x80101000), UNMAP_FAILED),
                (lambda: xq.UnMapAddressRange(0x80001000, 0x80001800), UNMAP_FAILED)):
            with self.subTest(text=text):
                self.assertRefused(call, text)
        self.assertEqual(len(xq.GetMapList()), 1)

    def test_a_program_load_starts_with_an_empty_map(self):
        xq = self.xq
        xq.EnableAllMemory(self.board.identifier)
        xq.Stop()
        self.assertTrue(xq.MapAddressRange(0x80001000, 0x80002000, 0x80100000))
        self.assertEqual(len(xq.GetMapList()), 1)
        xq.LoadProgramFile(demo_elf("big"), False)
        self.assertEqual(xq.GetMapList(), [])


if __name__ == "__main__":
    unittest.main()
