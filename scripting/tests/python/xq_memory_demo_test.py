"""XQ's memory operations from python3 on a demonstration probe, whose memory the demo comms keep
in the process: values and blocks in host order, the data forms a script may give, argument
failures, and the accesses refused because they would run past the end of the 32-bit address
space rather than wrap round to low memory."""
import unittest

import XQscript
from xq_sim_fixture import TargetPerTest, message_of

PROBE = "demo ARM memory"


class XQMemoryDemoTest(TargetPerTest, unittest.TestCase):
    probe = PROBE

    def test_values_and_blocks(self):
        xq = self.xq
        xq.WriteLong(0x100, 0x11223344)
        self.assertEqual(xq.ReadMemoryBlock(0x100, 4, 0), b"\x44\x33\x22\x11")
        self.assertEqual(xq.ReadWord(0x102), 0x1122)
        self.assertEqual(xq.WriteMemory(0x200, 4, 1, bytearray(b"\x01\x02\x03\x04")), 4)
        self.assertEqual(xq.ReadMemoryBlock(0x200, 1), [0x04030201])
        self.assertEqual(xq.WriteMemoryBlock(0x200, 2, -1, [-1, -2, -3]), 2)
        self.assertEqual(xq.ReadMemoryBlock(0x200, 3, -1), [-1, -2, 3])
        self.assertEqual(xq.ReadMemoryBlock(0x200, 0, 8), [])
        self.assertTrue(xq.WriteString(0x300, "demo"))
        self.assertEqual(xq.ReadString(0x300, 16), "demo")
        data, attributes = xq.ReadMemoryWithAttributes(0x300, 2, 2, None)
        self.assertEqual(data, [0x6564, 0x6f6d])
        self.assertEqual(attributes, [3, 3, 3, 3])
        self.assertTrue(xq.CopyData(self.target, 0x300, 1, 5, self.target, 0x400))
        self.assertEqual(xq.ReadString(0x400, 16), "demo")

    def test_argument_failures(self):
        xq = self.xq
        cases = (
            (lambda: xq.ReadMemoryBlock(0, 1, 5), XQscript.InvalidArgError,
             "Element Type 5 is invalid. Element Type must be one of [0, 1, 2, 4, 8, -1, -2, -4, "
             "-8, 32, 64]"),
            (lambda: xq.InitMemory(0, 3, 5, 0, 0), XQscript.InvalidArgError,
             "Invalid element size, must be 1, 2, 4, or 8"),
            (lambda: xq.CopyData(self.target, 0, 4, 0x4001, self.target, 0),
             XQscript.InvalidArgError, "Block size too large (max = 64K)"),
            (lambda: xq.CopyData(self.target, 0, 8, -0x10000000, self.target, 0),
             XQscript.InvalidArgError, "Block size too large (max = 64K)"),
            (lambda: xq.WriteWString(0, "x"), XQscript.Error,
             "This command is not currently supported on linux"),
        )
        for call, error_class, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(error_class) as caught:
                    call()
                self.assertEqual(message_of(caught.exception), text)

    def test_no_access_wraps_round_to_low_memory(self):
        xq = self.xq
        xq.MemoryFill(0, 1, 0x100, 0x5A)
        for call in (lambda: xq.InitMemory(0xFFFF8000, 1, 0x9000, 7, 1),
                     lambda: xq.WriteMemory(0xFFFFFFFE, 2, 2, [1, 2]),
                     lambda: xq.ReadMemoryBlock(0xFFFFFFFC, 2)):
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                call()
            self.assertIn("runs past the end of the address space", str(caught.exception))
        self.assertEqual(xq.ReadMemoryBlock(0, 0x100, 0), b"\x5a" * 0x100)


if __name__ == "__main__":
    unittest.main()
