"""The thread contexts (TCs) of a MIPS MT core as threads through XQ from python3, on the fake
Tamsel probe: its board table names one MIPS core whose Config3 has the MT bit, and its TC list
for that core is set by control line. After a stop the core's TC threads are the TCs the probe
lists (the probe tells the get_tcs request it was asked); after each later stop they follow the
list: TCs gone are removed, new ones added, and a core down to a single TC ends with none.
"""
import unittest

import XQscript
from xq_sim_fixture import FakeTamselProbe

NOT_GIVEN = 0xFFFFFFFF
GET_TCS = 52
CONFIG3_MT = 0x4
# One SoC of one MIPS core: its PRId, Config0 and Config1 to Config3 (Config3 with MT).
CORE_RECORD = [112, 32, NOT_GIVEN, 0x00019300, 0x80008483, 0x80000000, 0x80000000,
               CONFIG3_MT] + [NOT_GIVEN] * 20
BOARD_TABLE = [12, 1, 1, 40, 1, 5, 0, 0, 6, 1, 0, 0, 1] + CORE_RECORD
PROBE = "Quillbox 127.0.0.1"


class XQMtThreadContextsTest(unittest.TestCase):
    def setUp(self):
        self.probe = FakeTamselProbe()
        self.addCleanup(self.probe.stop)
        # The probe is in table mode with the MT core's table.
        self.probe.control("mode 2")
        self.probe.control("table " + " ".join("0x%x" % word for word in BOARD_TABLE))
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.addCleanup(self.xq.Disconnect)

    def tcs(self, count):
        self.probe.control("tcs 0 0 %d" % count)

    def stop_again(self):
        """Runs the core and stops it."""
        self.assertTrue(self.xq.Run())
        self.assertTrue(self.xq.IsRunning())
        self.assertTrue(self.xq.Stop())
        self.assertFalse(self.xq.IsRunning())

    def test_the_tcs_become_threads_of_the_core(self):
        self.tcs(3)
        threads = self.xq.AddTarget(PROBE, self.probe.options())
        core = threads[0]
        self.probe.requests()
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        self.assertEqual(self.xq.GetChildThreads(), [core + "tc%d" % n for n in range(3)])
        self.assertIn(GET_TCS, self.probe.requests())
        # A list of one: the TCs gone are removed, the one left stays until the next stop.
        self.tcs(1)
        self.stop_again()
        self.assertEqual(self.xq.GetChildThreads(), [core + "tc0"])
        self.stop_again()
        self.assertEqual(self.xq.GetChildThreads(), [])
        # Two again: both are announced.
        self.tcs(2)
        self.stop_again()
        self.assertEqual(self.xq.GetChildThreads(), [core + "tc0", core + "tc1"])

    def test_a_core_without_mt_has_no_tc_threads(self):
        record = list(BOARD_TABLE)
        record[13 + 7] = 0
        self.probe.control("table " + " ".join("0x%x" % word for word in record))
        self.tcs(3)
        self.xq.AddTarget(PROBE, self.probe.options())
        self.probe.requests()
        self.xq.Stop()
        self.stop_again()
        self.assertEqual(self.xq.GetChildThreads(), [])
        self.assertNotIn(GET_TCS, self.probe.requests())


if __name__ == "__main__":
    unittest.main()
