"""XQ's core and connection operations over XQ-sim serving the simulated board, from python3 with
the deliverable module: cores switched off and on again per target, a disabled core
refusing its connection, and a connection held from ConnectThread to DisconnectThread keeping
the board's probe from other processes."""
import unittest

import XQscript
from probe_lock_peer import lock_seen_by_another_process
from xq_sim_fixture import BoardPerClass

# Two cores, each behind its own TAP: the board's two SoCs.
IDCODES = (0x1A5C124F, 0x2B6D224F)


class XQBoardThreadsTest(BoardPerClass, unittest.TestCase):
    board_options = {"idcodes": IDCODES}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.targets = self.xq.AddTarget(self.board.identifier)

    def tearDown(self):
        self.xq.Disconnect()

    def test_cores_switch_off_and_on_per_target(self):
        xq = self.xq
        first, second = self.targets
        xq.SelectTarget(first)
        self.assertIsNone(xq.EnableCore(False))
        self.assertIs(xq.IsCoreEnabled(), False)
        with self.assertRaises(XQscript.CoreDisabled) as caught:
            xq.ConnectThread()
        self.assertEqual(str(caught.exception), "The core has been disabled.")
        # The other core is untouched.
        xq.SelectTarget(second)
        self.assertIs(xq.IsCoreEnabled(), True)
        xq.SelectTarget(first)
        self.assertIsNone(xq.EnableCore(True))
        self.assertIs(xq.IsCoreEnabled(), True)
        self.assertIsNone(xq.ConnectThread())
        self.assertIsNone(xq.DisconnectThread())

    def test_connection_keeps_the_probe_from_other_processes(self):
        xq = self.xq
        probe = self.board.identifier
        self.assertEqual(lock_seen_by_another_process(probe), "free")
        xq.ConnectThread()
        self.assertEqual(lock_seen_by_another_process(probe), "busy")
        with self.assertRaises(XQscript.TargetAlreadyConnected):
            xq.LockThread()
        # This process goes on using the board's other target meanwhile; the calls, each
        # holding the probe lock inside the connection's, leave the other process shut out.
        xq.SelectTarget(self.targets[1])
        self.assertIs(xq.IsCoreEnabled(), True)
        xq.SelectTarget(self.targets[0])
        self.assertEqual(lock_seen_by_another_process(probe), "busy")
        xq.DisconnectThread()
        self.assertEqual(lock_seen_by_another_process(probe), "free")
        # Reconnect connects for its own length only.
        xq.Reconnect()
        self.assertEqual(lock_seen_by_another_process(probe), "free")

    def test_thread_contexts_are_unsigned_numbers(self):
        tcs = self.xq.GetTCs()
        self.assertIsInstance(tcs, list)
        for tc in tcs:
            self.assertIsInstance(tc, int)
            self.assertTrue(0 <= tc <= 0xFFFFFFFF)
        self.assertEqual(self.xq.GetTCs(), tcs)
        self.assertEqual(self.xq.GetChildThreads(), [])


if __name__ == "__main__":
    unittest.main()
