"""XQ's OS awareness, overlay, cache, TLB and performance-counter operations over XQ-sim serving
the simulated MIPS board, in both byte orders, from python3 with the deliverable module.

TLB entries written through XQ read back through XQ and through a second client (XQtiny) of
the same probe. Cache operations started through XQ are checked in the cache arrays as XQtiny
reads them: a written variable's line fetched and locked into the data cache holds the
variable, and an instruction line filled from main holds the ELF's code as objcopy gives it.
The board's MIPS thread reads no cache lines, keeps no performance counters and has no OS
debug stub, and the program the board runs was loaded by the board, not by XQ, so the target
has no program files: those operations give the answers that say so."""
import unittest

import XQscript
from board_caches import (DCACHE, FETCH_AND_LOCK_D, FILL_I, ICACHE, INDEX_INVALIDATE_D, LINE, LOCK,
                          VALID, WAYS, WORDS, elf_words, index_offset, line_entries, way_holding)
from xq_sim_fixture import EachByteOrder, elf_symbols

def message_of(error):
    return str(error).split(" in parameter '")[0]


def line_of(tiny, cache, address):
    return list(tiny.ReadCache(cache, index_offset(address), 1, 0, False, False))


class XQOsCachesTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def each_board(self, check):
        """check(xq, tiny, target, board) with the board's first target current and its core
        stopped."""
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.xq.Disconnect()
                target = self.xq.AddTarget(board.identifier)[0]
                self.assertEqual(self.xq.GetCurrentTarget(), target)
                tiny = XQscript.XQtiny(board.identifier)
                tiny.Stop()
                check(self.xq, tiny, target, board)

    def test_tlb_entries_read_back_as_written(self):
        # A 4 KiB page pair at virtual 0x40002000, ASID 5: PFN, cacheability 3, dirty, valid.
        entrylo0 = 0x1234 << 6 | 3 << 3 | 0b110
        entrylo1 = 0x1235 << 6 | 3 << 3 | 0b110
        entryhi = 0x40002000 | 5

        def check(xq, tiny, _, __):
            before = xq.ReadTLB(2)
            self.assertEqual(len(before), 5)
            self.assertEqual(before, list(tiny.ReadTLB(2)))
            xq.WriteTLB(3, entrylo0, entrylo1, entryhi, 0)
            written = [entrylo0, entrylo1, entryhi, 0, 0]
            self.assertEqual(xq.ReadTLB(3), written)
            self.assertEqual(xq.ReadTLB(3, False), written)
            self.assertEqual(list(tiny.ReadTLB(3)), written)
            self.assertEqual(xq.ReadTLB(2), before)
            self.assertEqual(xq.ReadTLBRange(2, 2, False), [before, written])
            self.assertEqual(xq.ReadTLBRange(5, 0, False), [])
            # Numbers given as texts and floats are numbers, not expressions.
            xq.WriteTLB(4, "0x%x" % entrylo1, float(entrylo0), entryhi + 0x2000, 0, 0)
            self.assertEqual(xq.ReadTLB(4), [entrylo1, entrylo0, entryhi + 0x2000, 0, 0])
            xq.WriteTLB(3, 0, 0, 0x80000000 | 3 << 13, 0, 0, False)
            self.assertEqual(xq.ReadTLB(3), [0, 0, 0x80000000 | 3 << 13, 0, 0])
            self.assertEqual(list(tiny.ReadTLB(3)), [0, 0, 0x80000000 | 3 << 13, 0, 0])
        self.each_board(check)

    def test_a_written_variable_is_in_the_data_line_xq_locked(self):
        def check(xq, tiny, _, board):
            variable = elf_symbols(board.elf)["demo_buffer"][0] + 8
            line = variable & ~(LINE - 1)
            tiny.WriteMemory(variable, 0x12345678, 4)
            xq.CacheOperation(variable, LINE, FETCH_AND_LOCK_D)
            tag, data = way_holding(line_entries(line_of(tiny, DCACHE, variable)), variable)
            self.assertEqual(tag & (VALID | LOCK), VALID | LOCK)
            self.assertEqual(data, [tiny.ReadMemory(line + 4 * i, 4) for i in range(WORDS)])
            self.assertEqual(data[(variable - line) // 4], 0x12345678)
            # An index operation on every way, the count given: the line names the page no more.
            xq.CacheOperation(line, LINE, INDEX_INVALIDATE_D, WAYS)
            words = line_of(tiny, DCACHE, variable)
            self.assertFalse(any(words[i] & VALID for i in range(0, len(words), 1 + WORDS)))
        self.each_board(check)

    def test_an_instruction_line_xq_filled_holds_the_elf_code(self):
        def check(xq, tiny, _, board):
            main = elf_symbols(board.elf)["main"][0]
            xq.CacheOperation(main, LINE, FILL_I, 1, 0)
            _, data = way_holding(line_entries(line_of(tiny, ICACHE, main)), main)
            self.assertEqual(data, elf_words(board.elf, main & ~(LINE - 1), WORDS,
                                                  board.endian))
        self.each_board(check)

    def test_what_the_board_model_does_not_offer(self):
        def check(xq, _, __, ___):
            with self.assertRaises(XQscript.Error) as raised:
                xq.ReadCache(DCACHE, 0, 1, 0, False, False)
            # XQ-sim's probe kinds read no caches: only the probes with a cache route do.
            self.assertEqual(message_of(raised.exception),
                             "ReadCache not supported on simulators.")
            self.assertEqual(xq.GetCacheInfo(), [])
            self.assertEqual(xq.ReadPerformanceCounterRegs(), [])
            self.assertIsNone(xq.WritePerformanceCounterRegs([]))
        self.each_board(check)

    def test_os_awareness_without_a_debug_stub(self):
        def check(xq, _, target, __):
            with self.assertRaises(XQscript.Error) as raised:
                xq.EnableOSDebug(target)
            self.assertEqual(str(raised.exception), "Unable to connect to debug stub, please "
                             "check connection or debug stub version")
            self.assertIsNone(xq.EnableOSDebug(target, False))
            # Every OS is available on the thread; the scan switched on Ulvix (3), the others
            # are off. Each answer is the value before the change.
            self.assertEqual(xq.SetOSFeature(target, 2, 0, 1), 0)
            self.assertEqual(xq.SetOSFeature(target, [2], 0, 1), [1])
            self.assertEqual(xq.SetOSFeature(target, [9, 3, 4, 2], 0, 0), [0, 1, 0, 1])
            refusals = [
                (lambda: xq.SetOSFeature(target, 2, 1, 1), "Invalid OSFeature", "OSFeature"),
                (lambda: xq.SetOSFeature(target, 2, 0, 2), "Invalid NewValue", "NewValue"),
                (lambda: xq.SetOSFeature(target, 2, 0, -1), "Invalid NewValue", "NewValue"),
                (lambda: xq.SetOSFeature(target, [2, 10], 0, 1), "Invalid OS type", "OSType"),
                (lambda: xq.SetOSFeature(target, 1, 0, 1), "Invalid OS type", "OSType"),
            ]
            for action, message, argument in refusals:
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    action()
                self.assertEqual(str(raised.exception),
                                 "%s in parameter '%s'" % (message, argument))
            # The thread still runs as it did: its target is the current one and answers.
            self.assertEqual(xq.GetCurrentTarget(), target)
        self.each_board(check)

    def test_a_target_without_program_files_has_no_overlays(self):
        def check(xq, _, target, board):
            self.assertEqual(xq.GetOverlayAreaCount(), 0)
            self.assertEqual(xq.GetOverlayCount(0), 0)
            self.assertEqual(xq.GetActiveOverlay(0), 0)
            self.assertEqual(xq.GetCurrentOverlay(-1), 0)
            self.assertIsNone(xq.SetCurrentOverlay(0, 0))
            self.assertEqual(xq.GetOverlayAreaString(0), "")
            self.assertEqual(xq.GetOverlayString(0, 0), "")
            main = elf_symbols(board.elf)["main"][0]
            self.assertEqual(xq.GetOverlayInfoFromAddress(main), [-1, -1])
            # A thread whose OS status is unknown keeps its mode.
            self.assertEqual(xq.SetOverlayHandlingMode(target, 2), -1)
            self.assertEqual(xq.GetOverlayHandlingMode(target), 0)
            for mode in (3, -1):
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    xq.SetOverlayHandlingMode("not a target", mode)
                self.assertEqual(str(raised.exception),
                                 "OverlayMode must be 0, 1 or 2 in parameter 'OverlayMode'")
        self.each_board(check)


if __name__ == "__main__":
    unittest.main()
