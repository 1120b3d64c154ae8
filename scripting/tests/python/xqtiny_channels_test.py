"""XQtiny from Python: text over the probe's data channels, against XQ-sim serving the simulated
MIPS board in both byte orders, each core an EJTAG 5 core running the fdc_echo program: every
byte b sent on Fast Debug Channel c comes back on c as b + 1 + c. XQ-sim moves channel bytes once
"max fdc channels" allows the channel."""
import re
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

CHANNELS = 3


def echoed(text, channel):
    return "".join(chr(ord(c) + 1 + channel) for c in text)


class ChannelTest(EachByteOrder, unittest.TestCase):

    board_arguments = {"program": "fdc_echo", "tap_items": ["ejtag=5"]}

    def connect(self, board):
        tiny = XQscript.XQtiny(board.identifier)
        tiny.GetCoreCount()
        tiny.SetProbeSetting("max fdc channels", CHANNELS, "core")
        return tiny

    def receive(self, tiny, channel, count, max_length=1024):
        """What the channel brings until count bytes came: each read returns what is there."""
        got = ""
        reads = 0
        while len(got) < count:
            part = tiny.ChannelReadString(channel, max_length)
            self.assertLessEqual(len(part), max_length)
            got += part
            reads += 1
            self.assertLess(reads, 1000000, "the echo of channel %d stopped at %r" % (channel, got))
        return got

    def test_each_channel_echoes_its_own_bytes(self):
        def check(_, board):
            tiny = self.connect(board)
            texts = {0: "Hello, board", 1: "ABC", 2: "0123456789" * 5}
            for channel, text in texts.items():
                tiny.ChannelWriteString(channel, text)
            for channel, text in texts.items():
                self.assertEqual(self.receive(tiny, channel, len(text)), echoed(text, channel))
            # Everything was read: nothing is pending.
            self.assertEqual(tiny.ChannelReadString(1), "")
        self.on_each_board(check)

    def test_a_short_max_length_returns_the_first_bytes(self):
        def check(_, board):
            tiny = self.connect(board)
            tiny.ChannelWriteString(1, "abcdefghij")
            got = self.receive(tiny, 1, 4, 4)
            got += self.receive(tiny, 1, 10 - len(got))
            self.assertEqual(got, echoed("abcdefghij", 1))
        self.on_each_board(check)

    def test_a_write_taken_only_in_part_is_reported(self):
        def check(_, board):
            tiny = self.connect(board)
            # A channel beyond "max fdc channels" is not pumped: XQ-sim keeps what it takes of
            # it, up to what it holds for a channel, and takes no more without waiting.
            channel = CHANNELS
            with self.assertRaises(XQscript.Error) as raised:
                tiny.ChannelWriteString(channel, "x" * 1000000)
            found = re.fullmatch(r"Only (\d+) of 1000000 bytes requested written to channel %d"
                                 % channel, str(raised.exception))
            self.assertIsNotNone(found, str(raised.exception))
            self.assertLess(int(found.group(1)), 1000000)
        self.on_each_board(check)

    def test_refusals(self):
        def check(_, board):
            tiny = self.connect(board)
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                tiny.ChannelReadString(1, -1)
            self.assertEqual(str(raised.exception),
                             "MaxLength -1 is negative in parameter 'MaxLength'")
            self.assertEqual(tiny.ChannelReadString(1, 0), "")
            # The empty text sends nothing, even without a connection.
            tiny.ChannelWriteString(1, "")
            XQscript.XQtiny("").ChannelWriteString(1, "")
            for send in (lambda: tiny.ChannelReadString(256),
                         lambda: tiny.ChannelWriteString(256, "x")):
                with self.assertRaises(XQscript.Error) as raised:
                    send()
                self.assertIn("Bad channel number 256", str(raised.exception))
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()
