"""Cache lines of the board's MIPS32 core read through XQ's MIPS thread, from python3 with the
deliverable module, as a user of a BusBlaster reads them: XQ-sim drives the core on the FTDI
chip of the stand-in libusb and publishes a BusBlaster identifier, a probe kind that reads caches
itself. The board's 24Kf has two-way L1 caches of 64 sets of 16-byte lines, one tag word a line.

A variable written and fetched-and-locked into the data cache, and a line of main filled into
the instruction cache, read back through XQ as the board's cache arrays give them to a second
client (XQtiny) of the same probe, hold the variable and memory (data) and the ELF's code as
objcopy gives it (instructions). XQ-sim's own identifier names a simulator, which has no cache
route: the thread refuses there."""
import unittest

import XQscript
from board_caches import (DCACHE, FETCH_AND_LOCK_D, FILL_I, ICACHE, INDEX_INVALIDATE_D, LINE, LOCK,
                          VALID, WAY_BYTES, WAYS, WORDS, elf_words, index_offset, line_entries,
                          way_holding)
from xq_sim_fixture import EachBoard, elf_symbols, message_of

class XQMipsCachesTest(EachBoard, unittest.TestCase):
    board_variants = [{"kind": "BusBlaster", "probe": "ftdi", "endian": endian}
                      for endian in ("big", "little")]

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def each_board(self, check):
        """check(tiny, board) with the board's first target current in self.xq and its core
        stopped."""
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.xq.Disconnect()
                target = self.xq.AddTarget(board.identifier)[0]
                self.assertEqual(self.xq.GetCurrentTarget(), target)
                tiny = XQscript.XQtiny(board.identifier)
                tiny.Stop()
                check(tiny, board)

    def read_line(self, cache, address, tags_only=False):
        return list(self.xq.ReadCache(cache, index_offset(address), 1, 0, tags_only, False))

    def test_a_locked_data_line_reads_as_the_board_holds_it(self):
        def check(tiny, board):
            variable = elf_symbols(board.elf)["demo_buffer"][0] + 8
            line = variable & ~(LINE - 1)
            tiny.WriteMemory(variable, 0x5A17C0DE, 4)
            self.xq.CacheOperation(variable, LINE, FETCH_AND_LOCK_D)
            words = self.read_line(DCACHE, variable)
            self.assertEqual(len(words), WAYS * (1 + WORDS))
            self.assertEqual(words, list(tiny.ReadCache(DCACHE, index_offset(variable), 1, 0,
                                                        False, False)))
            tag, data = way_holding(line_entries(words), variable)
            self.assertEqual(tag & (VALID | LOCK), VALID | LOCK)
            self.assertEqual(data, [tiny.ReadMemory(line + 4 * i, 4) for i in range(WORDS)])
            self.assertEqual(data[(variable - line) // 4], 0x5A17C0DE)
            # Tags alone: one word a way, the same tags.
            tags = self.read_line(DCACHE, variable, tags_only=True)
            self.assertEqual(tags, [words[i] for i in range(0, len(words), 1 + WORDS)])
            # Invalidated on every way, the line names the page no more in either reader.
            self.xq.CacheOperation(line, LINE, INDEX_INVALIDATE_D, WAYS)
            words = self.read_line(DCACHE, variable)
            self.assertFalse(any(words[i] & VALID for i in range(0, len(words), 1 + WORDS)))
            self.assertEqual(words, list(tiny.ReadCache(DCACHE, index_offset(variable), 1, 0,
                                                        False, False)))
        self.each_board(check)

    def test_a_filled_instruction_line_holds_the_elf_code(self):
        def check(tiny, board):
            main = elf_symbols(board.elf)["main"][0]
            tiny.CacheOperation(main, LINE, FILL_I, 1, 0)
            words = self.read_line(ICACHE, main)
            self.assertEqual(words, list(tiny.ReadCache(ICACHE, index_offset(main), 1, 0,
                                                        False, False)))
            _, data = way_holding(line_entries(words), main)
            self.assertEqual(data, elf_words(board.elf, main & ~(LINE - 1), WORDS,
                                                  board.endian))
        self.each_board(check)

    def test_requests_outside_the_caches_are_refused(self):
        def check(_, __):
            refusals = (
                # Past the 64 sets of one way, by index or by count.
                ((DCACHE, WAY_BYTES, 1),
                 "Cache read of sets 64 to 65 is outside the 64 sets of a way"),
                ((DCACHE, WAY_BYTES - LINE, 2),
                 "Cache read of sets 63 to 65 is outside the 64 sets of a way"),
                ((2, 0, 1), "Cache type 2 not supported by Scripting::ReadCache."),
            )
            for (cache, offset, count), text in refusals:
                with self.subTest(cache=cache, offset=offset, count=count):
                    with self.assertRaises(XQscript.Error) as raised:
                        self.xq.ReadCache(cache, offset, count, 0, False, False)
                    self.assertEqual(message_of(raised.exception), text)
        self.each_board(check)


class XQMipsCacheRegistersTest(EachBoard, unittest.TestCase):
    """The cache Hi registers XQ's MIPS thread finds when it is set up, on a core kind without
    them (the board's 24Kf: TagLo and DataLo only) and one with them (the board's MIPS64 core,
    with the DataHi of both L1 caches and no TagHi), both behind a BusBlaster. The tag and data
    sizes the thread's configuration reports are those XQtiny finds asking the same core again,
    and a line read through XQ has as many tag words a way as the sizes say and is the line
    XQtiny reads. A core that runs while the thread asks runs on, as XQtiny sees it."""

    board_variants = [
        {"kind": "BusBlaster", "probe": "ftdi", "endian": "big"},
        {"kind": "BusBlaster", "endian": "little", "core": "mips64", "program": "dbu_counter"},
    ]
    # Per core: (tag size, data size) of the instruction and data caches, the line size and
    # ways of the data cache, and the word size of a read.
    sizes = {"mips32": ((1, 1), (1, 1), LINE, WAYS, 4),
             "mips64": ((1, 2), (1, 2), 64, 4, 8)}

    def test_hi_registers_are_those_the_core_has(self):
        for board in self.boards:
            with self.subTest(core=board.core):
                xq = XQscript.CreateXQ()
                xq.Disconnect()
                try:
                    # The registers are asked about while the core runs, and it runs on.
                    tiny = XQscript.XQtiny(board.identifier)
                    tiny.Run()
                    xq.AddTarget(board.identifier)
                    self.assertEqual(tiny.GetState()[0], "running")
                    self.assertTrue(xq.IsRunning())
                    tiny.Stop()
                    icache, dcache, line, ways, word = self.sizes[board.core]
                    names = ["l1_icache_tag_size", "l1_icache_data_size", "l1_dcache_tag_size",
                             "l1_dcache_data_size"]
                    thread = {name: value for name, value in xq.CpuInfo()}
                    tinys = {name: value for name, value in tiny.CpuInfo(True)}
                    self.assertEqual([thread.get(name) for name in names], list(icache + dcache))
                    self.assertEqual([tinys.get(name) for name in names], list(icache + dcache))
                    words = list(xq.ReadCache(DCACHE, 0, 1, 0, False, False))
                    self.assertEqual(len(words), ways * (dcache[0] + line // word))
                    self.assertEqual(words, list(tiny.ReadCache(DCACHE, 0, 1, 0, False, False)))
                finally:
                    xq.Disconnect()


class XQMipsCachesOnSimulatorTest(EachBoard, unittest.TestCase):
    """XQ-sim's own identifier: a simulator, whose probe kind reads no caches."""

    board_variants = [{"kind": "XQ-sim"}]

    def test_cache_reads_are_refused(self):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            xq.AddTarget(self.boards[0].identifier)
            XQscript.XQtiny(self.boards[0].identifier).Stop()
            with self.assertRaises(XQscript.Error) as raised:
                xq.ReadCache(DCACHE, 0, 1, 0, False, False)
            self.assertEqual(message_of(raised.exception),
                             "ReadCache not supported on simulators.")
        finally:
            xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
