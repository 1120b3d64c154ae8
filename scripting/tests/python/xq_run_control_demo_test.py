"""XQ's run control from python3 on a demonstration probe, whose comms keep the run state of
their core: the answers for a core already in the wanted state, a step, resets and the thread
status record with the events the target list queued for the thread."""
import unittest

import XQscript

PROBE = "demo ARM memory"


class XQRunControlDemoTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.thread = self.xq.AddTarget(PROBE)[0]

    def tearDown(self):
        self.xq.Disconnect()

    def test_run_stop_step_and_reset(self):
        xq = self.xq
        self.assertFalse(xq.IsRunning())
        self.assertFalse(xq.Stop())
        self.assertTrue(xq.Run())
        self.assertTrue(xq.IsRunning())
        self.assertTrue(xq.IsTargetRunning(self.thread))
        self.assertFalse(xq.Run())
        with self.assertRaises(XQscript.ExecutionStateError):
            xq.Step()
        self.assertTrue(xq.Stop())
        self.assertFalse(xq.IsRunning())
        # The demo core has no program counter to read: its step cannot start, and the script
        # is told rather than given a success for a core left where it was.
        with self.assertRaises(XQscript.Error) as caught:
            xq.Step()
        self.assertEqual(str(caught.exception), "Failed to Step target %s s0c0t0" % PROBE)
        self.assertFalse(xq.IsRunning())
        self.assertIsNone(xq.SoftReset())
        self.assertIsNone(xq.HardReset())
        self.assertFalse(xq.IsRunning())

    def test_status_records_carry_the_queued_events_once(self):
        xq = self.xq
        self.assertTrue(xq.Run())
        self.assertTrue(xq.Stop())
        record = xq.GetThreadStatus()
        self.assertEqual(len(record), 13)
        self.assertNotEqual(record[0], 9)
        self.assertTrue(record[4].startswith("STOP-COMPLETED ["), record[4])
        self.assertTrue(record[10])
        for kind, value, text in record[10]:
            self.assertIsInstance(kind, int)
            self.assertIsInstance(value, dict)
            self.assertIsInstance(text, str)
        # The run and the stop were announced as state changes.
        kinds = [kind for kind, _, _ in record[10]]
        self.assertIn(3, kinds)
        again = xq.GetThreadStatus()
        self.assertEqual(again[10], [])
        self.assertEqual(again[:10] + again[11:], record[:10] + record[11:])


if __name__ == "__main__":
    unittest.main()
