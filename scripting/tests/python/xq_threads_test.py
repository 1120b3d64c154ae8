"""XQ's thread and core operations from python3 on demonstration probes: the thread lists, a
connection held from ConnectThread to DisconnectThread (the probe's cross-process lock, checked
by a second process, and the registry lock, met by a second Python thread), and the answers of
a comms that switches no cores and has no thread contexts."""
import os
import threading
import unittest

import XQscript
from probe_lock_peer import lock_seen_by_another_process

PROBE = "demo ARM threads %d" % os.getpid()
THREAD = PROBE + " s0c0t0"

ALREADY_CONNECTED = ("The target is already connected, an earlier ConnectThread call was not \n"
                     "    matched with a corresponding DisconnectThread.")


class XQThreadsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_thread_lists_of_a_target_without_program_or_children(self):
        xq = self.xq
        self.assertEqual(xq.AddTarget(PROBE), [THREAD])
        self.assertEqual(xq.GetAllThreads(), [THREAD])
        # Nothing is loaded and no child threads were made.
        self.assertEqual(xq.GetLoadedThreads(), [])
        self.assertEqual(xq.GetChildThreads(), [])
        self.assertFalse(xq.IsChildThread(THREAD))
        xq.Disconnect()
        # Without a current target there is nothing to walk.
        for call in (xq.GetAllThreads, xq.GetLoadedThreads, xq.GetChildThreads):
            with self.assertRaises(XQscript.TargetInvalid):
                call()

    def test_connection_holds_the_probe_against_other_processes(self):
        xq = self.xq
        xq.AddTarget(PROBE)
        self.assertEqual(lock_seen_by_another_process(PROBE), "free")
        for connect, disconnect in ((xq.ConnectThread, xq.DisconnectThread),
                                    (xq.LockThread, xq.UnlockThread),
                                    (xq.ConnectThread, xq.UnlockThread)):
            with self.subTest(connect=connect.__name__, disconnect=disconnect.__name__):
                self.assertIsNone(connect())
                self.assertEqual(lock_seen_by_another_process(PROBE), "busy")
                for again in (xq.ConnectThread, xq.LockThread):
                    with self.assertRaises(XQscript.TargetAlreadyConnected) as caught:
                        again()
                    self.assertEqual(str(caught.exception), ALREADY_CONNECTED)
                # A failed second call leaves the first connection in place.
                self.assertEqual(lock_seen_by_another_process(PROBE), "busy")
                self.assertIsNone(disconnect())
                self.assertEqual(lock_seen_by_another_process(PROBE), "free")
        # Calls that connect only for their own length leave the probe free.
        self.assertIsNone(xq.Reconnect())
        self.assertEqual(lock_seen_by_another_process(PROBE), "free")

    def test_another_python_thread_waits_for_the_disconnection(self):
        xq = self.xq
        xq.AddTarget(PROBE)
        events = []
        xq.ConnectThread()

        def walk():
            threads = xq.GetAllThreads()
            events.append(("walked", threads))

        other = threading.Thread(target=walk)
        other.start()
        # The other thread's call waits for the registry without the interpreter lock, so this
        # thread goes on and lets the registry go.
        events.append(("disconnecting", None))
        xq.DisconnectThread()
        other.join()
        self.assertEqual(events, [("disconnecting", None), ("walked", [THREAD])])

    def test_core_and_thread_context_answers_of_the_demonstration_comms(self):
        xq = self.xq
        xq.AddTarget(PROBE)
        self.assertIs(xq.IsCoreEnabled(), True)
        for enable in (True, False):
            with self.assertRaises(XQscript.Error) as caught:
                xq.EnableCore(enable)
            self.assertIs(type(caught.exception), XQscript.Error)
            self.assertEqual(str(caught.exception), "Failed to enable/disable core")
        # The comms has no thread contexts; its refusal comes through as it is.
        for call in (xq.GetTCs, lambda: xq.BindTC(1, 0x80001000), lambda: xq.BindTC(2, 16.0)):
            with self.assertRaises(XQscript.Error) as caught:
                call()
            self.assertIn("is not supported by this comms type", str(caught.exception))

    def test_operations_without_a_current_target(self):
        xq = self.xq
        calls = [xq.ConnectThread, xq.LockThread, xq.DisconnectThread, xq.UnlockThread,
                 xq.Reconnect, xq.GetTCs, xq.IsCoreEnabled, lambda: xq.EnableCore(True),
                 lambda: xq.BindTC(0, 0)]
        for call in calls:
            with self.subTest(call=getattr(call, "__name__", "lambda")):
                with self.assertRaises(XQscript.TargetInvalid) as caught:
                    call()
                self.assertEqual(str(caught.exception), "Invalid Target")


if __name__ == "__main__":
    unittest.main()
