"""Raw data is bytes in every script API, from python3 over XQ-sim serving the simulated board
(both byte orders): each method that returns raw data returns bytes, and each that takes it
takes bytes, bytearray, memoryview or a list of byte values, refusing a str by the name of its
parameter without touching the target; every effect is read back through another method."""
import unittest

import XQscript
from xq_sim_fixture import RAW_DATA_REFUSED, EachByteOrder, EachChannelBoard

SCRATCH = 0x80800000
CHANNEL = 1
# The board program echoes each byte written to channel c as the byte plus 1 plus c.
ECHO = 1 + CHANNEL
# The EJTAG instruction register: its length, the value it captures, the IDCODE instruction.
IR_LENGTH = 5
IR_CAPTURE = 1
IDCODE_INSTRUCTION = 1
RAW = b"\x01\xfe\x00\x80"
# The forms a script may give raw data in; a str of the same characters is refused.
MARKER = b"\x10"
FORMS = [bytes(RAW), bytearray(RAW), memoryview(b"xx" + RAW)[2:], list(RAW)]


def echoed(data):
    return bytes((b + ECHO) & 0xFF for b in data)


def bytes_in_memory(tiny, address, count):
    """Memory bytes read one at a time, as numbers: a path apart from the block transfers."""
    return bytes(tiny.ReadMemory(address + i, 1) for i in range(count))


class RawDataTest(EachChannelBoard, unittest.TestCase):
    # (method, call) per method that returns raw data; each call reads RAW as the previous
    # step left it (written at SCRATCH, echoed on the channel, scanned out as the IDCODE).
    def results(self, board):
        return [
            ("XQtiny.ReadMemoryBlock", lambda tiny, xq: tiny.ReadMemoryBlock(SCRATCH, 4, 0),
             RAW),
            ("XQ.ReadMemoryBlock", lambda tiny, xq: xq.ReadMemoryBlock(SCRATCH, 4, 0), RAW),
            ("XQ.ChannelReadBlock", lambda tiny, xq: (xq.ChannelWriteBlock(RAW, CHANNEL, 0),
                                                      xq.ChannelReadBlock(CHANNEL, 4, 0, -1))[1],
             echoed(RAW)),
            # The board has no trace hardware: no bytes, but bytes all the same.
            ("XQ.CollectTrace", lambda tiny, xq: xq.CollectTrace(16), b""),
        ]

    # (method, parameter, write(data), read back what it did) per method that takes raw data.
    def arguments(self, board):
        return [
            ("XQtiny.WriteMemoryBlock", "data",
             lambda tiny, xq, data: tiny.WriteMemoryBlock(SCRATCH, 4, 0, data),
             lambda tiny, xq: bytes_in_memory(tiny, SCRATCH, 4), RAW),
            ("XQ.WriteMemory", "data", lambda tiny, xq, data: xq.WriteMemory(SCRATCH, 4, 0, data),
             lambda tiny, xq: bytes(xq.ReadByte(SCRATCH + i) for i in range(4)), RAW),
            ("XQ.WriteMemoryBlock", "data",
             lambda tiny, xq, data: xq.WriteMemoryBlock(SCRATCH, 4, 0, data),
             lambda tiny, xq: bytes(xq.ReadByte(SCRATCH + i) for i in range(4)), RAW),
            ("XQ.ChannelWriteBlock", "data",
             lambda tiny, xq, data: xq.ChannelWriteBlock(data, CHANNEL, 0),
             lambda tiny, xq: xq.ChannelReadBlock(CHANNEL, 4, 0, -1), echoed(RAW)),
        ]

    @staticmethod
    def connect(board):
        """An XQ on the board's core, beside the test's XQtiny on its probe."""
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        xq.EnableAllMemory(board.identifier)
        xq.AddTarget(board.identifier)
        return xq

    def test_results_are_bytes(self):
        def check(tiny, board):
            xq = self.connect(board)
            tiny.WriteMemoryBlock(SCRATCH, 4, 0, RAW)
            for method, call, expected in self.results(board):
                with self.subTest(method=method):
                    result = call(tiny, xq)
                    self.assertIs(type(result), bytes)
                    self.assertEqual(result, expected)
            xq.Disconnect()
        self.on_each_board(check)

    def test_arguments_take_every_byte_form_and_refuse_text(self):
        def check(tiny, board):
            xq = self.connect(board)
            for method, parameter, write, read_back, expected in self.arguments(board):
                for data in FORMS:
                    with self.subTest(method=method, form=type(data).__name__):
                        tiny.WriteMemoryBlock(SCRATCH, 4, 0, bytes(4))
                        self.assertEqual(write(tiny, xq, data), 4)
                        self.assertEqual(read_back(tiny, xq), expected)
                with self.subTest(method=method, form="str"):
                    tiny.WriteMemoryBlock(SCRATCH, 4, 0, bytes(4))
                    with self.assertRaises(XQscript.InvalidArgError) as raised:
                        write(tiny, xq, RAW.decode("latin-1"))
                    self.assertEqual(str(raised.exception),
                                     "%s in parameter '%s'" % (RAW_DATA_REFUSED, parameter))
                    # Nothing reached the target: memory is as it was, and the first byte the
                    # channel echoes after the refusal is that of a marker sent after it.
                    self.assertEqual(bytes_in_memory(tiny, SCRATCH, 4), bytes(4))
                    xq.ChannelWriteBlock(MARKER, CHANNEL, 0)
                    self.assertEqual(xq.ChannelReadBlock(CHANNEL, 1, 0, -1), echoed(MARKER))
            xq.Disconnect()
        self.on_each_board(check)


class RawScanTest(EachByteOrder, unittest.TestCase):
    """Raw scans move the TAP under the probe's feet: they have boards of their own."""

    def test_scans_take_and_give_bytes(self):
        def check(tiny, board):
            self.assertEqual(tiny.GetJTAGId(), board.idcodes[0])
            idcode = board.idcodes[0].to_bytes(4, "big")
            for data in FORMS:
                with self.subTest(form=type(data).__name__):
                    out = tiny.IRScan(bytes([IDCODE_INSTRUCTION]), IR_LENGTH)
                    self.assertIs(type(out), bytes)
                    self.assertEqual(out, bytes([IR_CAPTURE]))
                    # What a scan does is what it shifts out: the IDCODE, whatever went in.
                    out = tiny.DRScan(data)
                    self.assertIs(type(out), list if isinstance(data, list) else bytes)
                    self.assertEqual(bytes(out), idcode)
            for call, parameter in ((lambda data: tiny.DRScan(data), "data"),
                                    (lambda data: tiny.IRScan(data, IR_LENGTH), "data")):
                with self.subTest(parameter=parameter, form="str"):
                    with self.assertRaises(XQscript.InvalidArgError) as raised:
                        call("\0\0\0\0")
                    self.assertEqual(str(raised.exception),
                                     "%s in parameter '%s'" % (RAW_DATA_REFUSED, parameter))
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()
