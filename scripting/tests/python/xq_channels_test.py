"""XQ's channel, command-list and data-request operations over XQ-sim serving the simulated
board in both byte orders, scanned with the deliverable module. Every core runs the
fdc_echo program: each byte b sent on Fast Debug Channel c comes back on c as b + 1 + c, once
"max fdc channels" lets XQ-sim move the channel's bytes. Command lists write board memory and
copy words into host channels, where the channel operations read them back."""
import struct
import time
import unittest

import XQscript
from xq_sim_fixture import RAW_DATA_REFUSED, EachChannelBoard, elf_symbols

CHANNELS = 3
# Board RAM that the echo program leaves alone.
SCRATCH = 0x80800000
# XQ-sim moves the echo's words while it is idle between commands: how long a test waits for
# text the board has sent before it gives up (an upper bound only, never a pause).
ARRIVAL_LIMIT = 60


def echoed(data, channel):
    return bytes(b + 1 + channel for b in data)


def decimal_words(assembled):
    """The assembler's hexadecimal words as the decimal text that command-list setup takes."""
    return ",".join(str(int(word, 16)) for word in assembled.split(","))


class Lines:
    """A writer: keeps what it is given."""

    def __init__(self):
        self.texts = []

    def write(self, text):
        self.texts.append(text)


class BoardCase(EachChannelBoard, unittest.TestCase):
    channels = CHANNELS

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def on_each_board(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.xq.Disconnect()
                self.xq.AddTarget(board.identifier)
                check(board)

    def raises(self, kind, call, text):
        with self.assertRaises(kind) as raised:
            call()
        self.assertEqual(str(raised.exception), text)


class XQChannelTest(BoardCase):
    def test_bytes_strings_and_blocks_echo(self):
        xq = self.xq

        def check(_):
            for channel in range(CHANNELS):
                xq.ChannelValidate(channel)
                xq.ChannelReserve(channel)
                xq.ChannelRelease(channel)
            xq.ChannelWriteString(1, "Hello")
            self.assertEqual(xq.ChannelReadBlock(1, 5, 0, -1), echoed(b"Hello", 1))
            xq.ChannelWrite(2, 0x41)
            self.assertEqual(xq.ChannelReadBlock(2, 1, 1, -1), [0x44])
            # Single bytes and strings take what the buffer holds once it is there.
            xq.ChannelWriteString(0, "xyz")
            self.assertEqual(xq.ChannelReadBlock(0, 1, 1, -1), [ord("y")])
            while xq.ChannelDataReady(0) < 2:
                pass
            self.assertEqual(xq.ChannelRead(0), ord("z"))
            self.assertEqual(xq.ChannelReadString(0), "{")
            self.assertEqual(xq.ChannelReadString(0), "")
            self.assertEqual(xq.ChannelDataReady(0), 0)
        self.on_each_board(check)

    def test_typed_blocks_and_byte_order(self):
        xq = self.xq

        def check(_):
            # 1024 bytes is the most one write takes; 256 words are as many bytes.
            self.assertEqual(xq.ChannelWriteBlock(list(range(200)) * 5 + [7] * 24, 1), 1024)
            got = xq.ChannelReadBlock(1, 1024, 1, -1)
            self.assertEqual(bytes(got), echoed(bytes(list(range(200)) * 5 + [7] * 24), 1))
            self.assertEqual(xq.ChannelWriteBlock([0x01020304] * 256, 1, 4, 1), 1024)
            self.assertEqual(xq.ChannelReadBlock(1, 256, 4, -1, 1), [0x03040506] * 256)
            # Swapped on the way back: each word's bytes reversed.
            xq.ChannelWriteBlock([0x01020304, 0x11121314], 1, 4, 1)
            self.assertEqual(xq.ChannelReadBlock(1, 2, 4, -1, 2), [0x06050403, 0x16151413])
            # The board's channel data need no swap: order 0 reads as order 1.
            xq.ChannelWriteBlock([0x0102], 2, 2, 1)
            self.assertEqual(xq.ChannelReadBlock(2, 1, 2, -1, 0), [0x0405])
            xq.ChannelWriteBlock([-2, 0x7F], 0, -1)
            self.assertEqual(xq.ChannelReadBlock(0, 2, -1, -1), [-1, -128])
            xq.ChannelWriteBlock([1.5], 0, 64, 1)
            raw = bytes(xq.ChannelReadBlock(0, 8, 1, -1))
            self.assertEqual(raw, echoed(struct.pack("<d", 1.5), 0))
            # Raw bytes go as they are; a text is no raw data and sends nothing.
            self.assertEqual(xq.ChannelWriteBlock(b"Hi", 2, 0), 2)
            self.assertEqual(xq.ChannelReadBlock(2, 2, 0, -1), b"Kl")
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                xq.ChannelWriteBlock("Hi", 2, 0)
            self.assertEqual(str(raised.exception), RAW_DATA_REFUSED + " in parameter 'data'")
            self.assertEqual(xq.ChannelDataReady(2), 0)
            self.assertEqual(xq.ChannelWriteBlock([], 1), 0)
        self.on_each_board(check)

    def test_reads_that_find_too_little(self):
        xq = self.xq

        def check(_):
            self.raises(XQscript.Error, lambda: xq.ChannelRead(1),
                        "Timed out whilst reading one byte from channel 1")
            self.assertEqual(xq.ChannelReadBlock(1, 4), [])
            self.assertEqual(xq.ChannelReadBlock(1, 0, 4, 5), [])
            xq.ChannelWriteString(1, "ab")
            self.raises(XQscript.Error, lambda: xq.ChannelReadBlock(1, 4, 1, 1),
                        "Asked for 0x4 bytes from Channel 1 : Timed out waiting for 0x2 bytes")
            # The two bytes that came stay for the next read.
            self.assertEqual(xq.ChannelReadBlock(1, 2, 0, -1), b"cd")
        self.on_each_board(check)

    def test_limits_and_refusals(self):
        xq = self.xq

        def check(_):
            for call in (lambda: xq.ChannelDataReady(300), lambda: xq.ChannelRead(300),
                         lambda: xq.ChannelWriteString(300, "x"),
                         lambda: xq.ChannelReadBlock(300, 1)):
                self.raises(XQscript.InvalidArgError, call, "The requested channel (300) has "
                            "not been reserved. in parameter 'ChannelNo'")
            self.raises(XQscript.Error, lambda: xq.ChannelValidate(300),
                        "Failed to validate channel 300")
            self.raises(XQscript.InvalidArgError, lambda: xq.ChannelReadBlock(1, 1, 3),
                        "Element Type 3 is invalid. Element Type must be one of "
                        "[0, 1, 2, 4, 8, -1, -2, -4, -8, 32, 64] in parameter 'ElementType'")
            self.raises(XQscript.InvalidArgError, lambda: xq.ChannelWriteBlock([1], 1, 16),
                        "Element Type 16 is invalid. Element Type must be one of "
                        "[0, 1, 2, 4, 8, -1, -2, -4, -8, 32, 64] in parameter 'ElementType'")
            self.assertEqual(xq.ChannelReadBlock(1, 16384, 1), [])
            for count, kind, size in ((16385, 1, "0x4001"), (4097, 4, "0x4004"),
                                      # Wrapped to 32 bits these would ask for 0 and 0x4000.
                                      (0x40000000, 4, "0x100000000"),
                                      (0x20000800, 8, "0x100004000")):
                self.raises(XQscript.Error, lambda: xq.ChannelReadBlock(1, count, kind),
                            "Asked for %s bytes from Channel 1 : Max is 0x4000" % size)
            self.raises(XQscript.Error, lambda: xq.ChannelWriteBlock([0] * 1025, 1),
                        "Error : Array too big. Tried to write 0x401 bytes to channel 1. "
                        "Maximum allowed in a single write is 0x400 bytes")
            for channel in (0, 17):
                self.raises(XQscript.InvalidArgError,
                            lambda: xq.ChannelSetCallback(channel, None),
                            "The requested channel (%d) has not been reserved. in parameter "
                            "'ChannelNo'" % channel)
            xq.ChannelSetCallback(16, Lines())
            xq.ChannelSetCallback(1, Lines())
        self.on_each_board(check)

    def test_flush_drops_waiting_bytes(self):
        xq = self.xq

        def check(_):
            xq.ChannelWriteString(2, "waiting")
            self.assertEqual(xq.ChannelReadBlock(2, 3, 0, -1), echoed(b"wai", 2))
            while xq.ChannelDataReady(2) < 4:
                pass
            xq.ChannelFlush(2)
            self.assertEqual(xq.ChannelDataReady(2), 0)
            xq.ChannelWriteString(2, "A")
            self.assertEqual(xq.ChannelReadBlock(2, 1, 0, -1), b"D")
        self.on_each_board(check)


class XQChannelCallbackTest(BoardCase):
    """The text that the board sends back is read by the thread on its connections (every
    operation that reaches the target connects), not by the script, and handed to the writer
    registered for the channel."""

    def collect(self, writer, wanted):
        """Connects to the target again and again (each status query does) until the writer
        holds as much text as wanted, or the arrival limit has passed."""
        end = time.monotonic() + ARRIVAL_LIMIT
        while len("".join(writer.texts)) < len(wanted) and time.monotonic() < end:
            self.xq.GetThreadStatus()
        return "".join(writer.texts)

    def test_echo_reaches_the_channel_callback(self):
        xq = self.xq

        def check(_):
            writer = Lines()
            xq.ChannelSetCallback(2, writer)
            xq.ChannelWriteString(2, "channel two")
            first = echoed(b"channel two", 2).decode()
            self.assertEqual(self.collect(writer, first), first)
            xq.ChannelWriteString(2, "again")
            both = first + echoed(b"again", 2).decode()
            self.assertEqual(self.collect(writer, both), both)
            # A writer switched off hears nothing more: the text waits for the script.
            xq.ChannelSetCallback(2, None)
            xq.ChannelWriteString(2, "kept")
            self.assertEqual(xq.ChannelReadBlock(2, 4, 0, -1), echoed(b"kept", 2))
            self.assertEqual("".join(writer.texts), both)
        self.on_each_board(check)


class XQCommandListTest(BoardCase):
    def setUp(self):
        super().setUp()
        self.xq.AddTarget(self.boards[0].identifier)
        symbols = elf_symbols(self.boards[0].elf)
        self.word = symbols["fdc_echo_words"][0]

    def run_once(self, source):
        xq = self.xq
        words = xq.DCLAssembleCommandList(source)
        commands = xq.DCLSetupCommandList(decimal_words(words))
        event = xq.DCLSetupTimedEvent(1000, 1)
        xq.DCLAttachCommandList(commands, event)
        return commands, event

    def test_lists_write_and_copy_board_memory(self):
        xq = self.xq
        words = xq.DCLAssembleCommandList("copy *0x%08x@32, 0x4d4c@32" % self.word)
        self.assertRegex(words, r"^0x[0-9a-f]+(,0x[0-9a-f]+)*$")
        self.assertIn("0x4d4c", words.split(","))
        self.assertIn("0x%x" % self.word, words.split(","))
        commands, event = self.run_once("copy *0x%08x@32, 0x4d4c@32" % self.word)
        self.assertIsInstance(commands, int)
        # A second list copies the word into host channel 2, where a block read finds it.
        self.run_once("host_channel h(2)\ncopy h, *0x%08x@32" % self.word)
        self.assertEqual(xq.ChannelReadBlock(2, 1, 4, -1), [0x4d4c])
        xq.DCLDetachCommandList(commands, event)
        xq.DCLRemoveEvent(event)
        xq.DCLRemoveCommandList(commands)
        xq.DCLFlushAll()
        xq.DCLFlushAll()
        xq.ChannelFlush(2)

    def test_timed_events_run_as_often_as_their_repeat_says(self):
        """Each event's list counts its runs in a word of board RAM, which memory reads take
        back. An event with a repeat count runs its list that many times however long it goes
        on; one without (and the idle event of 1000 microseconds without repeat) keeps running.
        The unlimited event of 20 ms is the clock: once its list has run five times, XQ-sim has
        let at least 100 ms pass, many periods of every limited event, and no fewer than that
        can have passed here."""
        xq = self.xq
        limited = ((1000, 1), (2000, 3), (7000, 2), (1000, 1))
        clock, idle = len(limited), len(limited) + 1
        counters = [SCRATCH + 4 * i for i in range(len(limited) + 2)]
        # XQ-sim is a hardware probe kind: RAM is open to the host once all memory is enabled.
        xq.EnableAllMemory(self.boards[0].identifier)
        xq.WriteMemory(SCRATCH, len(counters), 4, [0] * len(counters))

        def counts():
            return list(xq.ReadMemoryBlock(SCRATCH, len(counters), 4))

        started = time.monotonic()
        events = []
        for (period, repeat), counter in zip(limited + ((20000, 0), (1000, 0)), counters):
            words = xq.DCLAssembleCommandList("inc *0x%08x@32" % counter)
            commands = xq.DCLSetupCommandList(decimal_words(words))
            events.append(xq.DCLSetupTimedEvent(period, repeat))
            xq.DCLAttachCommandList(commands, events[-1])
        self.assertEqual(events[idle], 0xFFFFFFFE)
        self.assertEqual(len(set(events)), len(events))
        while counts()[clock] < 5:
            self.assertLess(time.monotonic() - started, ARRIVAL_LIMIT, counts())
        seen = counts()
        self.assertGreaterEqual(time.monotonic() - started, 0.1, seen)
        xq.DCLFlushAll()
        self.assertEqual(seen[:clock], [repeat for _, repeat in limited])
        self.assertGreater(seen[idle], 1)
        # Once flushed, nothing runs any more.
        after = counts()
        self.assertEqual(counts(), after)

    def test_word_texts_refused(self):
        xq = self.xq
        for text, item in (("0x10", "0x10"), ("1,-1", "-1"), ("4294967296", "4294967296"),
                            ("5,18446744073709551617", "18446744073709551617"), ("1,,2", "")):
            with self.subTest(text=text):
                self.raises(XQscript.InvalidConversion, lambda: xq.DCLSetupCommandList(text),
                            "Can't convert %s to an unsigned 32-bit integer in parameter "
                            "'CommandList'" % item)


class XQDataRequestTest(BoardCase):
    def setUp(self):
        super().setUp()
        self.xq.AddTarget(self.boards[0].identifier)
        self.target = self.xq.GetCurrentTarget()
        self.word = elf_symbols(self.boards[0].elf)["fdc_echo_words"][0]

    def tearDown(self):
        self.xq.DTMStopAllRequests(self.target)
        self.xq.DTMDeleteAllRequests(self.target)
        self.xq.ChannelFlush(1)
        self.xq.ChannelFlush(2)
        super().tearDown()

    def test_started_requests_copy_into_their_channel(self):
        xq, target = self.xq, self.target
        xq.ChannelFlush(1)
        # Channel 1, with the header and both timer copies, once.
        self.assertTrue(xq.DTMRequestSetup(target, 7, 1000, 1, 1, 0, 3))
        self.assertTrue(xq.DTMAddDataRequest(target, 7, 0, 0, 0, self.word, 0))
        self.assertTrue(xq.DTMAddDataRequest(target, 7, 0, 0, 0, self.word, 0))
        self.assertTrue(xq.DTMStartAllRequests(target))
        words = xq.ChannelReadBlock(1, 6, 4, -1)
        self.assertEqual(words[:2], [7, 8])
        self.assertEqual(words[3], words[4])
        self.assertLessEqual(words[2], words[5])
        self.assertTrue(xq.DTMStopAllRequests(target))
        xq.ChannelFlush(1)
        # Stopped requests start again.
        self.assertTrue(xq.DTMStartAllRequests(target))
        self.assertEqual(xq.ChannelReadBlock(1, 2, 4, -1), [7, 8])

    def test_option_bits_place_the_timers(self):
        xq, target = self.xq, self.target
        # A known word to collect: a command list writes it, another one reads it back.
        for source in ("copy *0x%08x@32, 0x4d4c@32" % self.word,
                       "host_channel h(2)\ncopy h, *0x%08x@32" % self.word):
            commands = xq.DCLSetupCommandList(decimal_words(xq.DCLAssembleCommandList(source)))
            xq.DCLAttachCommandList(commands, xq.DCLSetupTimedEvent(1000, 1))
        self.assertEqual(xq.ChannelReadBlock(2, 1, 4, -1), [0x4d4c])
        xq.ChannelFlush(1)
        for options, timer_at, item_at in ((1, 2, 3), (2, 3, 2)):
            with self.subTest(options=options):
                xq.DTMDeleteAllRequests(target)
                xq.DTMRequestSetup(target, 3, 1000, 1, 1, 0, options)
                xq.DTMAddDataRequest(target, 3, 0, 0, 0, "0x%x" % self.word, 0)
                xq.DTMStartAllRequests(target)
                words = xq.ChannelReadBlock(1, 4, 4, -1)
                self.assertEqual(words[:2], [3, 4])
                self.assertEqual(words[item_at], 0x4d4c)
                self.assertNotEqual(words[timer_at], 0x4d4c)
                xq.DTMStopAllRequests(target)
                xq.ChannelFlush(1)

    def test_requests_without_items_and_after_deletion(self):
        xq, target = self.xq, self.target
        xq.ChannelFlush(1)
        # Without items the header alone arrives.
        xq.DTMRequestSetup(target, 2, 1000, 1, 1, 0, 0)
        xq.DTMStartAllRequests(target)
        self.assertEqual(xq.ChannelReadBlock(1, 2, 4, -1), [2, 0])
        # Without a header either, the list declares its channel and does nothing: the probe
        # has no list to load, and says so.
        xq.DTMRequestSetup(target, 1, 1000, 1, 1, 1, 3)
        self.raises(XQscript.Error, lambda: xq.DTMStartAllRequests(target),
                    "Cannot setup an empty command list")
        self.assertTrue(xq.DTMDeleteRequest(target, 2))
        self.assertTrue(xq.DTMDeleteRequest(target, 2))
        self.assertTrue(xq.DTMDeleteAllRequests(target))
        self.assertTrue(xq.DTMStartAllRequests(target))

    def test_a_start_after_deleting_all_leaves_the_probe_without_lists(self):
        """A request without repeat keeps sending its header until a start of no requests
        flushes its list: then, while a list of its own counts five runs of a 20 ms event in
        board RAM, nothing more reaches the channel."""
        xq, target = self.xq, self.target
        xq.ChannelFlush(1)
        xq.DTMRequestSetup(target, 8, 1000, 0, 1, 0, 0)
        xq.DTMStartAllRequests(target)
        self.assertEqual(xq.ChannelReadBlock(1, 4, 4, -1), [8, 0, 8, 0])
        xq.DTMDeleteAllRequests(target)
        self.assertTrue(xq.DTMStartAllRequests(target))
        xq.ChannelFlush(1)
        xq.EnableAllMemory(self.boards[0].identifier)
        xq.WriteMemory(SCRATCH, 1, 4, [0])
        counting = xq.DCLSetupCommandList(
            decimal_words(xq.DCLAssembleCommandList("inc *0x%08x@32" % SCRATCH)))
        xq.DCLAttachCommandList(counting, xq.DCLSetupTimedEvent(20000, 0))
        started = time.monotonic()
        while xq.ReadMemoryBlock(SCRATCH, 1, 4)[0] < 5:
            self.assertLess(time.monotonic() - started, ARRIVAL_LIMIT)
        xq.DCLFlushAll()
        self.assertEqual(xq.ChannelDataReady(1), 0)

    def test_a_failed_start_keeps_what_it_attached_and_the_requests(self):
        xq, target = self.xq, self.target
        xq.ChannelFlush(1)
        # Request 9 declares its channel and nothing else: the probe refuses to set up its list,
        # after request 1's list is attached and running.
        xq.DTMRequestSetup(target, 1, 1000, 1, 1, 0, 0)
        xq.DTMAddDataRequest(target, 1, 0, 0, 0, self.word, 0)
        xq.DTMRequestSetup(target, 9, 1000, 1, 1, 1, 0)
        self.raises(XQscript.Error, lambda: xq.DTMStartAllRequests(target),
                    "Cannot setup an empty command list")
        self.assertEqual(xq.ChannelReadBlock(1, 3, 4, -1)[:2], [1, 4])
        xq.DTMStopAllRequests(target)
        xq.ChannelFlush(1)
        # Both requests are still in the table: without request 9, request 1 starts as it was.
        self.raises(XQscript.Error, lambda: xq.DTMRequestSetup(target, 9, 1000, 1, 1, 0, 0),
                    "Failed DTMRequestSetup : ID 0x00000009 already exists")
        xq.DTMDeleteRequest(target, 9)
        xq.DTMStartAllRequests(target)
        self.assertEqual(xq.ChannelReadBlock(1, 3, 4, -1)[:2], [1, 4])

    def test_a_refused_setup_leaves_the_request_as_it_was(self):
        xq, target = self.xq, self.target
        xq.ChannelFlush(1)
        xq.ChannelFlush(2)
        xq.DTMRequestSetup(target, 4, 1000, 1, 1, 0, 0)
        # The same ID for channel 2, without a header: refused, and request 4 still writes its
        # header into channel 1. Request 5 writes into channel 2, after anything request 4 would.
        self.raises(XQscript.Error, lambda: xq.DTMRequestSetup(target, 4, 1000, 1, 2, 1, 0),
                    "Failed DTMRequestSetup : ID 0x00000004 already exists")
        # IDs are named in eight lower-case hexadecimal digits.
        self.raises(XQscript.Error,
                    lambda: xq.DTMAddDataRequest(target, 0xFFFFFFF0, 0, 0, 0, self.word, 0),
                    "Failed DTMAddDataRequest : Could not find DTMRequest with ID 0xfffffff0")
        xq.DTMRequestSetup(target, 5, 1000, 1, 2, 0, 0)
        xq.DTMAddDataRequest(target, 4, 0, 0, 0, self.word, 0)
        xq.DTMStartAllRequests(target)
        self.assertEqual(xq.ChannelReadBlock(1, 3, 4, -1)[:2], [4, 4])
        self.assertEqual(xq.ChannelReadBlock(2, 2, 4, -1), [5, 0])

    def read_records(self, channel, count):
        """count records of a channel, each cut off by its header: the request ID, then the
        number of bytes its items wrote; the items' bytes follow (no timers here)."""
        records = []
        for _ in range(count):
            request, size = self.xq.ChannelReadBlock(channel, 2, 4, -1)
            records.append((request, bytes(self.xq.ChannelReadBlock(channel, size, 1, -1))))
        return records

    def test_register_items_collect_the_register_named(self):
        """An item naming a register collects that register's value as a register read gives
        it; a thread number goes after "@". A colon form names no register the probe knows."""
        xq, target = self.xq, self.target
        xq.ChannelFlush(1)
        xq.Stop()
        try:
            xq.WriteRegister("r8", 0x1234ABCD)
            # The MIPS32 core's registers, 32 bits as the record carries them.
            r8 = xq.ReadRegister("r8")
            pc = xq.ReadRegister("pc")
            self.assertEqual(r8, 0x1234ABCD)
            xq.DTMRequestSetup(target, 6, 1000, 1, 1, 0, 0)
            for text in ("r8", "r8@0", "pc@0"):
                self.assertTrue(xq.DTMAddDataRequest(target, 6, 0, 1, 1, text, 0))
            # Sized: the register at a width of two bytes; then r8 by its register number.
            self.assertTrue(xq.DTMAddDataRequest(target, 6, 1, 1, 1, "r8", 2))
            self.assertTrue(xq.DTMAddDataRequest(target, 6, 0, 1, 0, 8, 0))
            xq.DTMStartAllRequests(target)
            (request, data), = self.read_records(1, 1)
            self.assertEqual(request, 6)
            self.assertEqual(struct.unpack("<IIIHI", data), (r8, r8, pc, r8 & 0xFFFF, r8))
            self.assertEqual(xq.ReadRegister("r8"), r8)
            xq.DTMStopAllRequests(target)
            xq.DTMDeleteAllRequests(target)
            for text, refusal in (
                    ("r8:0", XQscript.Error), ("nosuch", XQscript.Error),
                    ("r8@1", XQscript.TargetInvalid)):
                with self.subTest(text=text):
                    xq.DTMDeleteAllRequests(target)
                    xq.DTMRequestSetup(target, 6, 1000, 1, 1, 0, 0)
                    with self.assertRaises(refusal) as raised:
                        xq.DTMAddDataRequest(target, 6, 0, 1, 1, text, 0)
                        xq.DTMStartAllRequests(target)
                    if refusal is XQscript.Error:
                        self.assertIn("Invalid register " + text, str(raised.exception))
        finally:
            xq.Run()

    def test_sized_items_collect_their_bytes_and_leave_the_target_alone(self):
        """A sized memory item copies its bytes into the channel in memory order; the header
        counts the bytes of every item, so records of different sizes in one channel are told
        apart; the memory read afterwards is what it was."""
        xq = self.xq
        words = [0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00]

        def check(board):
            target = xq.GetCurrentTarget()
            xq.EnableAllMemory(board.identifier)
            xq.WriteMemory(SCRATCH, len(words), 4, words)
            memory = struct.pack((">" if board.endian == "big" else "<") + "4I", *words)
            xq.ChannelFlush(1)
            try:
                xq.DTMDeleteAllRequests(target)
                xq.DTMRequestSetup(target, 1, 1000, 3, 1, 0, 0)
                xq.DTMAddDataRequest(target, 1, 1, 0, 0, SCRATCH + 1, 6)
                xq.DTMAddDataRequest(target, 1, 0, 0, 0, SCRATCH + 8, 0)
                xq.DTMAddDataRequest(target, 1, 1, 0, 0, SCRATCH, 0)
                xq.DTMRequestSetup(target, 2, 1000, 3, 1, 0, 0)
                xq.DTMAddDataRequest(target, 2, 1, 0, 0, SCRATCH, 16)
                xq.DTMStartAllRequests(target)
                records = self.read_records(1, 6)
                self.assertEqual(sorted(records), [(1, memory[1:7] + struct.pack("<I", words[2]))]
                                 * 3 + [(2, memory)] * 3)
                self.assertEqual(list(xq.ReadMemoryBlock(SCRATCH, len(words), 4)), words)
            finally:
                xq.DTMStopAllRequests(target)
                xq.DTMDeleteAllRequests(target)
                xq.ChannelFlush(1)

        self.on_each_board(check)
        xq.Disconnect()
        xq.AddTarget(self.boards[0].identifier)

    def test_item_texts_with_a_line_end_are_refused(self):
        """A register text is copied into the request's command list: one holding a line end
        (in the register or in the thread after "@") is refused, and the commands past it never
        reach the probe: the word they would write keeps its value, and the request without
        items sends its header alone."""
        xq, target = self.xq, self.target
        xq.EnableAllMemory(self.boards[0].identifier)
        xq.WriteMemory(SCRATCH, 1, 4, [0x600D])
        write = "copy *0x%08x@32, 0xBAD@32" % SCRATCH
        for text in ("r8\r\n    " + write, "r8@0\n" + write, "r8@0\r" + write):
            with self.subTest(text=text):
                xq.ChannelFlush(1)
                xq.DTMDeleteAllRequests(target)
                xq.DTMRequestSetup(target, 6, 1000, 1, 1, 0, 0)
                self.raises(XQscript.InvalidArgError,
                            lambda: xq.DTMAddDataRequest(target, 6, 0, 1, 1, text, 0),
                            "Failed DTMAddDataRequest : Unexpected Line End in parameter "
                            "'Address'")
                xq.DTMStartAllRequests(target)
                self.assertEqual(xq.ChannelReadBlock(1, 2, 4, -1), [6, 0])
                self.assertEqual(list(xq.ReadMemoryBlock(SCRATCH, 1, 4)), [0x600D])
                xq.DTMStopAllRequests(target)

    def test_refusals(self):
        xq = self.xq
        # The handler keeps its requests for as long as the process lives: only the other
        # board's core never had one set up.
        xq.Disconnect()
        xq.AddTarget(self.boards[1].identifier)
        target = self.target = xq.GetCurrentTarget()
        self.raises(XQscript.Error, lambda: xq.DTMStartAllRequests(target),
                    "There are no requests configured for this target")
        self.raises(XQscript.Error, lambda: xq.DTMAddDataRequest(target, 1, 0, 0, 0, 0x4000, 0),
                    "Failed DTMAddDataRequest : No requests have been setup on this target")
        # Deleting what is not there changes nothing.
        xq.DTMDeleteRequest(target, 9)
        xq.DTMDeleteAllRequests(target)
        xq.DTMRequestSetup(target, 0x2a, 1000, 1, 1, 0, 0)
        self.raises(XQscript.Error, lambda: xq.DTMRequestSetup(target, 0x2a, 1, 1, 1, 0, 0),
                    "Failed DTMRequestSetup : ID 0x0000002a already exists")
        self.raises(XQscript.Error, lambda: xq.DTMAddDataRequest(target, 5, 0, 0, 0, 0x4000, 0),
                    "Failed DTMAddDataRequest : Could not find DTMRequest with ID 0x00000005")
        self.raises(XQscript.InvalidArgError,
                    lambda: xq.DTMAddDataRequest(target, 0x2a, 0, 1, 1, 0x1000, 0),
                    "Failed DTMAddDataRequest : Expecting a String in parameter 'Address'")
        self.raises(XQscript.InvalidArgError,
                    lambda: xq.DTMAddDataRequest(target, 0x2a, 0, 1, 1, "", 0),
                    "Failed DTMAddDataRequest : Unexpected Empty String in parameter 'Address'")
        self.assertTrue(xq.DTMAddDataRequest(target, 0x2a, 0, 1, 1, "pc@0", 0))
        self.raises(XQscript.TargetInvalid, lambda: xq.DTMDeleteAllRequests("demo none s0c0t0"),
                    "Invalid Target")


if __name__ == "__main__":
    unittest.main()
