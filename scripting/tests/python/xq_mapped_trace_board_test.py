"""The memory-mapped iFlowtrace block of a nanoMIPS core, from python3 with the deliverable module
over XQ-sim serving the simulated board behind a BusBlaster: the board's I7200 core ("mmtrace")
runs its boot ROM's counting loop, its iFlowtrace unit records each instruction while IFCTL has
On and En, and the block at physical 0 (start, write pointer with the wrapped bit, size code)
describes the 8 KiB buffer in RAM the words go to. XQ's trace calls reach the method's
memory-mapped path; the words read equal the board's executed-PC log, a run that wraps the
buffer reads from the write pointer across the end to the start, and a read of more than 512
words goes as several reads of at most 512 that stop at the buffer's end, counted by a proxy
between XQ and XQ-sim. The block's
words are read back through a second connection."""
import struct
import time
import unittest

import XQscript
from probe_exchanges import CountedBoards, command_name
from xq_nanomips_board_test import LOOP, EachNanomipsBoard

FRESH = [0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0]
# The block at physical 0, read through kseg1; the buffer the board gives it.
BLOCK = 0xA0000000
START = 0x00800000
SIZE_CODE = 12
BUFFER_WORDS = 2 ** (SIZE_CODE + 1) // 8
WRAPPED = 1


def trace_words(data):
    """(sequence, PC) of each 64-bit word read from a little-endian core: its halves as the
    method hands them over."""
    return [struct.unpack_from("<II", data, 8 * k) for k in range(len(data) // 8)]


class XQMappedTraceBoardTest(CountedBoards, EachNanomipsBoard, unittest.TestCase):
    board_variants = [{"kind": "BusBlaster", "endian": "little", "tap_items": ["mmtrace"]}]

    def setUp(self):
        self.board = self.boards[0]
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.add_target(self.board)
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        self.xq.WriteRegister("pc", LOOP[0])

    def tearDown(self):
        try:
            self.xq.SetTraceConfig(FRESH)
        finally:
            self.xq.Disconnect()

    def block(self):
        """The block's start, write pointer and size code through a connection of their own."""
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            return [tiny.ReadMemory(BLOCK + 4 * k, 4) for k in range(3)]
        finally:
            del tiny

    def write_block(self, offset, value):
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            tiny.WriteMemory(BLOCK + offset, value, 4)
        finally:
            del tiny

    def replies(self, operation):
        """(command name, total length) of each reply that operation() brought through the
        proxy, in order."""
        proxy = self.proxies[self.board]
        before = len(proxy.reply_sizes())
        operation()
        return [(command_name(command), size) for command, size in proxy.reply_sizes()[before:]]

    def start(self):
        """Configures the method as iFlowtrace revision 3 with trace enabled and starts it: the
        sequence number the run's first word gets and the length of the board's executed-PC log
        before the run."""
        support = self.xq.GetTraceSupport()
        self.assertEqual([support.isIfRev2(), support.isIfRev3()], [False, True])
        configuration = support.getIflowRev3()
        configuration.setEnableTrace(True)
        self.xq.SetTraceConfig(configuration)
        first, before = self.board.executed_log()
        self.xq.StartTrace()
        return first + len(before), before

    def test_a_stepped_run_reads_back_as_the_log(self):
        sequence, _ = self.start()
        # Start put the buffer's start into the write pointer.
        self.assertEqual(self.block(), [START, START, SIZE_CODE])
        stepped = []
        for _ in range(10):
            stepped.append(self.xq.ReadRegister("pc"))
            self.assertTrue(self.xq.Step())
        self.xq.StopTrace()
        # The log keeps its newest PCs, numbered from first.
        first, log = self.board.executed_log()
        run = log[sequence - first:]
        self.assertEqual(run, stepped)
        self.assertEqual(run[:3], LOOP)
        # Ten words, the pointer ten words on, not wrapped.
        self.assertEqual(self.block(), [START, START + 10 * 8, SIZE_CODE])
        self.assertEqual(self.xq.NumTraceEntries(), 10)
        data = bytes(self.xq.ReadTrace(10))
        self.assertEqual(trace_words(data), [(sequence + k, pc) for k, pc in enumerate(run)])

    def test_a_run_that_wraps_reads_from_the_write_pointer_in_reads_of_at_most_512(self):
        sequence, _ = self.start()
        self.xq.Run()
        deadline = time.monotonic() + 30
        while True:
            first, log = self.board.executed_log()
            if len(log) >= 2 * BUFFER_WORDS + 100 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        self.xq.StopTrace()
        first, log = self.board.executed_log()
        self.assertGreater(len(log), 2 * BUFFER_WORDS)
        start, pointer, code = self.block()
        self.assertEqual([start, code], [START, SIZE_CODE])
        # Wrapped: the pointer is the oldest word kept, the words after it to the end the older
        # part, those from the start up to it the newer.
        self.assertEqual(pointer & WRAPPED, WRAPPED)
        self.assertEqual(self.xq.NumTraceEntries(), BUFFER_WORDS)
        total = first + len(log)
        oldest = total - BUFFER_WORDS
        # Start began the buffer afresh: the run's words went from its start on.
        self.assertEqual((pointer & ~WRAPPED) - START, ((total - sequence) % BUFFER_WORDS) * 8)
        # What a read_memory reply holds beside the data: that of a one-word read less its four
        # bytes.
        one = [size for name, size in self.replies(lambda: self.xq.ReadMemoryBlock(BLOCK, 1, 4))
               if name == "read_memory"]
        self.assertEqual(len(one), 1)
        besides = one[0] - 4
        data = []
        # The whole buffer, oldest first.
        replies = self.replies(lambda: data.append(bytes(self.xq.ReadTrace(BUFFER_WORDS))))
        words = trace_words(data[0])
        self.assertEqual(len(words), BUFFER_WORDS)
        self.assertEqual(words, [(oldest + k, log[oldest - first + k])
                                 for k in range(BUFFER_WORDS)])
        # And each PC the loop's next after the one before.
        pcs = [pc for _, pc in words]
        self.assertEqual(pcs[1:], [LOOP[(LOOP.index(pc) + 1) % 3] for pc in pcs[:-1]])
        # The buffer's words come last, in reads of at most 512 words that stop at the buffer's
        # end: from the pointer to the end (512 words at most a read), then from the start; the
        # reads before them are of the block's words, four bytes each.
        chunks, at, wanted = [], (pointer & ~WRAPPED) - START, BUFFER_WORDS
        while wanted:
            n = min(512, (BUFFER_WORDS * 8 - at) // 8, wanted)
            chunks.append(n)
            wanted -= n
            at = (at + 8 * n) % (BUFFER_WORDS * 8)
        memory = [size for name, size in replies if name == "read_memory"]
        self.assertEqual(memory[-len(chunks):], [besides + 8 * n for n in chunks])
        self.assertGreater(len(memory), len(chunks))
        self.assertEqual(memory[:-len(chunks)], [besides + 4] * (len(memory) - len(chunks)))

    def test_a_block_that_describes_no_buffer_gives_no_entries(self):
        self.start()
        for _ in range(4):
            self.assertTrue(self.xq.Step())
        self.xq.StopTrace()
        self.assertEqual(self.xq.NumTraceEntries(), 4)
        cases = [
            # A size code whose buffer passes the 32-bit space.
            ("size code 31", 8, 31),
            # A write pointer below the buffer's start.
            ("write pointer below the start", 4, START - 8),
        ]
        for name, offset, value in cases:
            with self.subTest(name):
                saved = self.block()
                try:
                    self.write_block(offset, value)
                    self.assertEqual(self.block()[offset // 4], value)
                    self.assertEqual(self.xq.NumTraceEntries(), 0)
                finally:
                    for k, word in enumerate(saved):
                        self.write_block(4 * k, word)
        # Put back, the block gives the four words again.
        self.assertEqual(self.xq.NumTraceEntries(), 4)


if __name__ == "__main__":
    unittest.main()
