"""Numbers, flags and counts that a Python script hands XQtiny as text or as floats, against
XQ-sim serving the simulated MIPS board. A text is a number only as a whole (blanks around it,
a sign and the "0x" prefix allowed); a text that merely starts with one ("1 +") is refused with
an InvalidArgError naming the parameter, and so is a float given for an integer that has no
value of that integer's width. What reached the core is read back through another call."""
import math
import unittest

import XQscript
from board_caches import DCACHE, index_offset
from xq_sim_fixture import BoardPerClass

# RAM far above the demo program's image.
SCRATCH = 0x80800000
# Code of the demo program.
CODE = 0x80001000
MASK32 = 0xFFFFFFFF
COUNT_NEEDS_MEMORY = "count of -1 is only valid when memory is specified"


def unparsable(target, text, parameter):
    return "Conversion to %s : Failed to convert from '%s' in parameter '%s'" % (
        target, text, parameter)


def outside(target, shown, bits, parameter):
    return "Conversion to %s : %s is outside the %d-bit range in parameter '%s'" % (
        target, shown, bits, parameter)


class NumberArgumentsTest(BoardPerClass, unittest.TestCase):
    def setUp(self):
        self.tiny = self.connect()
        self.tiny.Stop()

    def assertRefused(self, text, call, *arguments):
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            call(*arguments)
        self.assertEqual(str(raised.exception), text, arguments)

    def test_an_address_given_as_text_is_the_whole_text(self):
        tiny = self.tiny
        words = [0x11111111 * (k + 1) for k in range(4)]
        for k, word in enumerate(words):
            tiny.WriteMemory(SCRATCH + 4 * k, word, 4)
        for k, word in enumerate(words):
            address = SCRATCH + 4 * k
            for given in ("0x%x" % address, " 0X%X\t" % address, "%d" % address,
                          "+%d" % address, "%d.0" % address, float(address)):
                with self.subTest(given=given):
                    self.assertEqual(tiny.ReadMemory(given, 4), word)
        for given in ("0x%x +" % SCRATCH, "0x%xz" % SCRATCH, "%d abc" % SCRATCH, "0x", "",
                      "%d 4" % SCRATCH, "1e3xyz"):
            with self.subTest(given=given):
                self.assertRefused(unparsable("unsigned integer", given, "address"),
                                   tiny.ReadMemory, given, 4)
                self.assertRefused(unparsable("unsigned integer", given, "address"),
                                   tiny.WriteMemory, given, 0, 4)
        # Floats without a 64-bit integer are refused, never converted undefined.
        for given, shown in ((2.0 ** 64, "1.84467e+19"), (math.nan, "nan"), (-math.inf, "-inf")):
            with self.subTest(given=given):
                self.assertRefused(outside("unsigned integer", shown, 64, "address"),
                                   tiny.ReadMemory, given, 4)
        self.assertEqual([tiny.ReadMemory(SCRATCH + 4 * k, 4) for k in range(4)], words)

    def test_a_value_must_fit_the_element_it_is_written_to(self):
        tiny = self.tiny
        address = SCRATCH + 0x40
        tiny.WriteMemory(address, 0xA5A5A5A5, 4)
        written = [("0x12345678", 4, 0x12345678), (" 305419896 ", 4, 0x12345678),
                   ("-1", 4, MASK32), (-1.0, 4, MASK32), (4294967295.5, 4, MASK32),
                   (255.0, 1, 0xFF), ("0x7f", 1, 0x7F), ("65535", 2, 0xFFFF)]
        for value, size, expected in written:
            with self.subTest(value=value, size=size):
                tiny.WriteMemory(address, value, size)
                self.assertEqual(tiny.ReadMemory(address, size), expected)
        tiny.WriteMemory(address, 0xA5A5A5A5, 4)
        refused = [(5e9, 4, outside("unsigned integer", "5e+09", 32, "value")),
                   ("5e9", 4, outside("unsigned integer", "5e+09", 32, "value")),
                   (300.0, 1, outside("unsigned integer", "300", 8, "value")),
                   (65536.0, 2, outside("unsigned integer", "65536", 16, "value")),
                   ("7 +", 4, unparsable("unsigned integer", "7 +", "value")),
                   ("0x12 34", 4, unparsable("unsigned integer", "0x12 34", "value"))]
        for value, size, text in refused:
            with self.subTest(value=value, size=size):
                self.assertRefused(text, tiny.WriteMemory, address, value, size)
                # Nothing was written.
                self.assertEqual(tiny.ReadMemory(address, 4), 0xA5A5A5A5)

    def test_a_count_given_as_text_is_read_whole(self):
        tiny = self.tiny
        # A count of -1 needs memory to decode: the refusal shows the count was read as -1.
        for count in ("-1", " -1 ", -1.0, -1.5):
            with self.subTest(count=count):
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    tiny.Disassemble(CODE, count)
                self.assertEqual(str(raised.exception),
                                 COUNT_NEEDS_MEMORY + " in parameter 'count'")
        for count, text in (("-1 +", unparsable("integer", "-1 +", "count")),
                            ("-1x", unparsable("integer", "-1x", "count")),
                            (2.0 ** 32, outside("integer", "4.29497e+09", 32, "count")),
                            (-2.0 ** 31 - 1, outside("integer", "-2.14748e+09", 32, "count"))):
            with self.subTest(count=count):
                self.assertRefused(text, tiny.Disassemble, CODE, count)

    def test_flags_given_as_text_are_read_whole(self):
        tiny = self.tiny
        offset = index_offset(SCRATCH)
        lines = list(tiny.ReadCache(DCACHE, offset, 1, 0, False, False))
        tags = list(tiny.ReadCache(DCACHE, offset, 1, 0, True, False))
        self.assertLess(len(tags), len(lines))
        for flag, expected in (("true", tags), ("TRUE", tags), ("1", tags), (" 0x1 ", tags),
                               ("2.5", tags), ("false", lines), ("0", lines), ("", lines),
                               ("0.0", lines)):
            with self.subTest(flag=flag):
                self.assertEqual(list(tiny.ReadCache(DCACHE, offset, 1, 0, flag, False)),
                                 expected)
        for flag in ("1 +", "true!", "yes", "0 1"):
            with self.subTest(flag=flag):
                self.assertRefused(unparsable("bool", flag, "tagsOnly"),
                                   tiny.ReadCache, DCACHE, offset, 1, 0, flag, False)


if __name__ == "__main__":
    unittest.main()
