"""XQtiny from Python: cache maintenance and cache lines, against XQ-sim serving the simulated
MIPS board in both byte orders. The board's 24Kf has two-way L1 caches of 64 sets with 16-byte
lines and one tag word; its cache arrays hold what cache operations put in them. A variable of
the demo program is written, fetched and locked into the data cache with CacheOperation, and its
line read back with ReadCache; an instruction cache line filled from main holds the ELF's code.
WriteCache sends whole lines and refuses data that is not whole lines of every way. A 64-bit core
(I6400-class caches: four ways of 256 sets of 64-byte lines) gives its lines as 64-bit numbers."""
import unittest

import XQscript
from board_caches import (DCACHE, FETCH_AND_LOCK_D, FILL_I, ICACHE, INDEX_INVALIDATE_D, LINE, LOCK,
                          SETS, VALID, WAY_BYTES, WAYS, WORDS, elf_words, index_offset,
                          line_entries, way_holding)
from xq_sim_fixture import EachByteOrder, elf_symbols

class CacheLinesTest(EachByteOrder, unittest.TestCase):

    def stopped(self, board):
        tiny = XQscript.XQtiny(board.identifier)
        tiny.Stop()
        return tiny

    def test_a_written_variable_is_in_its_locked_data_cache_line(self):
        def check(_, board):
            tiny = self.stopped(board)
            variable = elf_symbols(board.elf)["demo_buffer"][0] + 8
            line = variable & ~(LINE - 1)
            tiny.WriteMemory(variable, 0x12345678, 4)
            tiny.CacheOperation(variable, LINE, FETCH_AND_LOCK_D)
            words = list(tiny.ReadCache(DCACHE, index_offset(variable), 1, 0, False, False))
            self.assertEqual(len(words), WAYS * (1 + WORDS))
            tag, data = way_holding(line_entries(words), variable)
            self.assertEqual(tag & (VALID | LOCK), VALID | LOCK)
            self.assertEqual(data, [tiny.ReadMemory(line + 4 * i, 4) for i in range(WORDS)])
            self.assertEqual(data[(variable - line) // 4], 0x12345678)
            # Tags only: one word a way, the same tags.
            tags = list(tiny.ReadCache(DCACHE, index_offset(variable), 1, 0, True, False))
            self.assertEqual(tags, [entry[0] for entry in line_entries(words)])
            # Invalidated, the line no longer names the variable's page.
            tiny.CacheOperation(line, LINE, INDEX_INVALIDATE_D, WAYS)
            words = list(tiny.ReadCache(DCACHE, index_offset(variable), 1, 0, False, False))
            self.assertFalse(any(tag & VALID for tag, _ in line_entries(words)))
        self.on_each_board(check)

    def test_an_instruction_line_filled_from_main_holds_the_elf_code(self):
        def check(_, board):
            tiny = self.stopped(board)
            main = elf_symbols(board.elf)["main"][0]
            line = main & ~(LINE - 1)
            tiny.CacheOperation(main, LINE, FILL_I, 1, 0)
            words = list(tiny.ReadCache(ICACHE, index_offset(main), 1, 0, False, False))
            _, data = way_holding(line_entries(words), main)
            self.assertEqual(data, elf_words(board.elf, line, WORDS, board.endian))
        self.on_each_board(check)

    def test_write_cache_takes_whole_lines_of_every_way(self):
        def check(_, board):
            tiny = self.stopped(board)
            offset = 5 * LINE
            lines = [0x1000 | VALID, 1, 2, 3, 4, 0x2000 | VALID, 5, 6, 7, 8,
                     0x3000 | VALID, 9, 10, 11, 12, 0x4000 | VALID, 13, 14, 15, 16]
            before = list(tiny.ReadCache(DCACHE, offset, 2, 0, False, False))
            tiny.WriteCache(DCACHE, offset, 2, 0b11, False, False, lines)
            # XQ-sim stores the tags of every line; it stores data words only for the core kinds
            # whose data arrays it may write, which the board's 24Kf is not.
            written = list(tiny.ReadCache(DCACHE, offset, 2, 0, False, False))
            self.assertEqual([tag for tag, _ in line_entries(written)],
                             [tag for tag, _ in line_entries(lines)])
            self.assertEqual([data for _, data in line_entries(written)],
                             [data for _, data in line_entries(before)])
            refusals = [
                (lines[:-1], "Cache write data holds 76 bytes, but 2 lines of 2 ways need 80 "
                             "(line and tag words)"),
                (lines + [0], "Cache write data holds 84 bytes, but 2 lines of 2 ways need 80 "
                              "(line and tag words)"),
            ]
            for data, message in refusals:
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.WriteCache(DCACHE, offset, 2, 0b11, False, False, data)
                self.assertEqual(str(raised.exception), message)
            with self.assertRaises(XQscript.Error) as raised:
                tiny.WriteCache(DCACHE, offset, 2, 0b01, False, False, lines[:10])
            self.assertEqual(str(raised.exception),
                             "Cache write does not support selection of individual ways.")
            # The refused writes left the lines as they were.
            self.assertEqual(list(tiny.ReadCache(DCACHE, offset, 2, 0, False, False)), written)
        self.on_each_board(check)

    def test_transfers_outside_the_cache_are_refused(self):
        cases = [
            (lambda tiny: tiny.ReadCache(DCACHE, WAY_BYTES, 1, 0, False, False),
             "Cache read begins beyond the last offset (0x3f0)"),
            (lambda tiny: tiny.ReadCache(DCACHE, 0, SETS + 1, 0, False, False),
             "Cache read count exceeds the number of sets (64)"),
            (lambda tiny: tiny.ReadCache(ICACHE, WAY_BYTES - LINE, 2, 0, False, False),
             "Cache read size is greater than the number of sets or ends beyond the end of the "
             "cache (0x400)"),
            (lambda tiny: tiny.ReadCache(3, 0, 1, 0, False, False), "L2Cache not present"),
            (lambda tiny: tiny.WriteCache(2, 0, 1, 0, False, False, []), "L3Cache not present"),
            (lambda tiny: tiny.ReadCache(7, 0, 1, 0, False, False), "Unknown cache type 7"),
        ]

        def check(tiny, _):
            for action, message in cases:
                with self.assertRaises(XQscript.Error) as raised:
                    action(tiny)
                self.assertEqual(str(raised.exception), message)
        self.on_each_board(check)


class SixtyFourBitCacheLinesTest(EachByteOrder, unittest.TestCase):
    """The board's 64-bit cores running dbu_counter, which stores its count as a doubleword at
    0xFFFFFFFF80008000 (physical 0x8000) on every pass of its loop."""

    board_arguments = {"core": "mips64", "program": "dbu_counter"}
    COUNTER = 0xFFFFFFFF80008000
    LINE = 64
    WAYS = 4
    WAY_BYTES = 64 * 256
    # TagLo of these cores: physical address bits 31..12, valid bit 9, lock bit 5.
    VALID = 1 << 9
    LOCK = 1 << 5

    def test_the_counters_line_comes_as_doublewords(self):
        def check(tiny, board):
            tiny.Stop()
            tiny.CacheOperation(self.COUNTER, self.LINE, FETCH_AND_LOCK_D)
            words = list(tiny.ReadCache(DCACHE, 0x8000 % self.WAY_BYTES, 1, 0, False, False))
            per_way = 1 + self.LINE // 8
            self.assertEqual(len(words), self.WAYS * per_way)
            entries = [words[i:i + per_way] for i in range(0, len(words), per_way)]
            held = [entry for entry in entries
                    if entry[0] & self.VALID and entry[0] & 0xFFFFF000 == 0x8000]
            self.assertEqual(len(held), 1, entries)
            self.assertEqual(held[0][0] & (self.VALID | self.LOCK), self.VALID | self.LOCK)
            # The count as memory holds it; a line's doubleword has the word at the lower
            # address in its low half.
            count = tiny.ReadMemory(self.COUNTER, 8)
            self.assertGreater(count, 0)
            if board.endian == "big":
                count = (count & 0xFFFFFFFF) << 32 | count >> 32
            self.assertEqual(held[0][1], count)
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()
