"""The events a thread posts about itself reach a script's thread status record once per
occurrence, from python3 on the demonstration MIPS probe: each register write a script makes is
one register-written event, and the record after it holds nothing else of it."""
import unittest

import XQscript

PROBE = "demo mips"
REGISTER_WRITTEN = 7


def event_kinds(xq):
    """The kinds of the current thread's events queued since the last status record."""
    return [event[0] for event in xq.GetThreadStatus()[10]]


class XQThreadEventPathsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.AddTarget(PROBE)
        # The events of the connection are not this test's.
        event_kinds(self.xq)

    def tearDown(self):
        self.xq.Disconnect()

    def test_each_register_write_is_one_event(self):
        xq = self.xq
        # (registers written between two status records, value written)
        cases = [(["a0"], 5), (["a0", "a1"], 6), (["a0", "a1", "t0"], 7)]
        for names, value in cases:
            with self.subTest(names=names):
                for name in names:
                    xq.WriteRegister(name, value)
                self.assertEqual(event_kinds(xq), [REGISTER_WRITTEN] * len(names))
                # Read back through the probe's registers: every write took effect.
                self.assertEqual([xq.ReadRegister(name) for name in names], [value] * len(names))
                self.assertEqual(event_kinds(xq), [])


if __name__ == "__main__":
    unittest.main()
