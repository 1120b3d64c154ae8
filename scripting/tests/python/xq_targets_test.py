"""XQ's target list from python3: demonstration probes scanned, walked and selected, XQ-sim
serving the chain model's Korva debug port whose plug-and-play register names no core scanned
through the same-host registry (its table row says to ignore the core, so that scan finds no core
and fails, leaving its record), bad texts, and scan loggers."""
import unittest

import XQscript
from quv_chain_board import KorvaChainBoard

# A plug-and-play code that names no core: XQ-sim's table tells the scan to ignore it.
NO_CORE = 0


def unserved_core_board():
    return KorvaChainBoard(NO_CORE)

FIRST = "demo ARM board"
SECOND = "demo ARM second"


class Messages:
    """A scan logger: keeps what the scan says."""

    def __init__(self):
        self.lines = []

    def log(self, level, text):
        self.lines.append(text)


class FailingLogger:
    def log(self, level, text):
        raise ValueError("logger broke")


class XQTargetsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.SetScanTargetLogger()
        self.xq.Disconnect()

    def test_walk_select_and_remove(self):
        xq = self.xq
        self.assertEqual(xq.GetFirstTarget(), "")
        self.assertEqual(xq.GetAllTargets(), [])
        first = xq.AddTarget(FIRST)
        self.assertEqual(first, [FIRST + " s0c0t0"])
        self.assertEqual(xq.GetCurrentTarget(), first[0])
        second = xq.AddTarget(SECOND, None)
        # The first target found becomes the current one.
        self.assertEqual(xq.GetCurrentTarget(), second[0])
        self.assertEqual(xq.GetAllTargets(), first + second)
        walked, target = [], xq.GetFirstTarget()
        while target:
            walked.append(target)
            target = xq.GetNextTarget(target)
        self.assertEqual(walked, first + second)

        xq.SelectTarget(first[0])
        self.assertEqual(xq.GetCurrentTarget(), first[0])
        # The threads of the current target.
        self.assertEqual(xq.GetFirstThread(), first[0])
        self.assertEqual(xq.GetNextThread(first[0]), "")
        self.assertEqual(xq.GetAllThreads(), first)
        self.assertFalse(xq.IsChildThread(first[0]))
        self.assertIn("Error: ", xq.GetScanTargetLog(FIRST))
        self.assertEqual(xq.GetScanTargetLog(), xq.GetScanTargetLog(SECOND))

        with self.assertRaises(XQscript.Error) as caught:
            xq.AddTarget(FIRST)
        self.assertIs(type(caught.exception), XQscript.Error)
        self.assertEqual(str(caught.exception), "Attempted to add demo ARM board more than once, "
                                                "use RemoveTarget to rescan a target")

        xq.RemoveTarget(SECOND)
        self.assertEqual(xq.GetAllTargets(), first)
        # The one connected probe asked for again: nothing is scanned.
        messages = Messages()
        self.assertEqual(xq.UseTarget(FIRST, None, messages), first)
        self.assertEqual(messages.lines, [])
        # Another probe replaces it, scanned through the logger given.
        self.assertEqual(xq.UseTarget(SECOND, None, messages), second)
        self.assertEqual(xq.GetAllTargets(), second)
        self.assertTrue(messages.lines)

        # Deleting another object over the same handler disconnects every probe.
        other = XQscript.CreateXQ()
        del other
        self.assertEqual(xq.GetAllTargets(), [])
        self.assertEqual(xq.GetFirstTarget(), "")

    def test_connected_probes_in_canonical_form(self):
        xq = self.xq
        self.assertEqual(xq.GetConnectedProbes(), [])
        self.assertFalse(xq.IsProbeConnected(FIRST))
        xq.AddTarget(SECOND)
        xq.AddTarget(FIRST)
        self.assertEqual(xq.GetConnectedProbes(), [FIRST, SECOND])
        self.assertTrue(xq.IsProbeConnected(FIRST))
        self.assertFalse(xq.IsProbeConnected("demo ARM third"))
        self.assertEqual(xq.NormaliseProbeIdentifier("ZA-zez 000123"), "ZA-zez 123")
        self.assertEqual(xq.NormaliseProbeIdentifier("XQ-ext lab 1"), "XQ-ext lab 1")
        for call in (xq.IsProbeConnected, xq.NormaliseProbeIdentifier):
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                call("not a probe")
            self.assertEqual(str(caught.exception),
                             "Cannot parse ProbeIdentifier as a valid probe identifier in "
                             "parameter 'ProbeIdentifier'")

    def test_bad_texts(self):
        xq = self.xq
        xq.AddTarget(FIRST)
        cases = [
            (lambda: xq.SelectTarget("nonsense"), XQscript.TargetInvalid,
             "Badly formatted thread identifier : nonsense"),
            (lambda: xq.GetNextTarget("demo ARM board s0c9t0"), XQscript.TargetInvalid,
             "Invalid Target"),
            (lambda: xq.AddTarget("bogus probe"), XQscript.InvalidArgError,
             "Invalid target identifier 'bogus probe' in parameter 'probe'"),
            (lambda: xq.RemoveTarget("bogus probe"), XQscript.InvalidArgError,
             "Invalid target identifier 'bogus probe'"),
            (lambda: xq.AddTarget(SECOND, [["search-location"]]), XQscript.InvalidConversion,
             None),
            (lambda: xq.UpdateTargets(), XQscript.Error,
             "UpdateTargets is no longer supported, please use RemoveTarget and AddTarget with "
             "the probe identifiers you need"),
        ]
        for call, cls, text in cases:
            with self.subTest(cls=cls.__name__, text=text):
                with self.assertRaises(XQscript.Error) as caught:
                    call()
                self.assertIs(type(caught.exception), cls)
                if text is not None:
                    self.assertEqual(str(caught.exception), text)
        # Caught through the bases too.
        with self.assertRaises(XQscript.TargetError):
            xq.SelectTarget("nonsense")
        self.assertEqual(xq.GetCurrentTarget(), FIRST + " s0c0t0")

    def test_xq_sim_scan_leaves_a_record(self):
        xq = self.xq
        # A probe whose one core the scan is told to ignore.
        with unserved_core_board() as board:
            with self.assertRaises(XQscript.TargetError) as caught:
                xq.AddTarget(board.identifier)
            self.assertIs(type(caught.exception), XQscript.FailedToConnectToProbe)
            [record] = [r for r in xq.GetUnconnectedTargets() if r[0] == board.identifier]
            self.assertEqual(record[1], str(caught.exception))
            files = record[2]
            log = files["Scan Target Log"]
            self.assertEqual(log, xq.GetScanTargetLog(board.identifier))
            self.assertIn("Scanning probe for debuggable targets", log)
            self.assertEqual(str(caught.exception), "all of the cores were ignored.")
            self.assertIn("\nIgnoring s0c0 due to 'ignore' core type\n", log)
            self.assertIn("\nFailed to create device '%s', all of the cores were ignored."
                          % board.identifier, log)
            # XQ-sim's own diagnostic files came with the failure.
            self.assertIn("Configuration Name: " + board.identifier, files["XQ Info Log"])
            for cookie in (board.identifier, None):
                self.assertEqual(xq.GetDiagnosticFileListFromCommsCookie(cookie), sorted(files))
                self.assertEqual(xq.GetDiagnosticFileFromCommsCookie(cookie, "XQ Info Log"),
                                 files["XQ Info Log"])
            self.assertEqual(xq.GetDiagnosticFileFromCommsCookie(board.identifier, "none"), "")
            # The exchange is in the transaction log.
            self.assertIn("[%s s0c0t0] read_diagnostic_file" % board.identifier,
                          xq.GetCommsDiagnosticLog())
            self.assertEqual(xq.GetCommsErrorLog(), "")
        # A server that has stopped fails its scan too.
        xq.RemoveTarget(board.identifier)
        self.assertEqual([r for r in xq.GetUnconnectedTargets() if r[0] == board.identifier], [])
        with self.assertRaises(XQscript.TargetError):
            xq.AddTarget(board.identifier)
        [record] = [r for r in xq.GetUnconnectedTargets() if r[0] == board.identifier]
        self.assertIn("Error: ", record[2]["Scan Target Log"])

    def test_failing_scan_logger_raises_once_on_the_next_call(self):
        xq = self.xq
        xq.SetScanTargetLogger(FailingLogger())
        # The scan itself completes; the logger's failure waits for the next call.
        self.assertEqual(xq.AddTarget(FIRST), [FIRST + " s0c0t0"])
        with self.assertRaises(ValueError) as caught:
            xq.GetFirstTarget()
        self.assertIn("logger broke", str(caught.exception))
        self.assertEqual(xq.GetFirstTarget(), FIRST + " s0c0t0")
        # No logger, or a false one, silences scanning again.
        xq.SetScanTargetLogger(False)
        xq.AddTarget(SECOND)
        self.assertEqual(xq.GetFirstTarget(), FIRST + " s0c0t0")


if __name__ == "__main__":
    unittest.main()
