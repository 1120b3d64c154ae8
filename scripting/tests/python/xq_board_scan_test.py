"""XQ's target list over XQ-sim serving the simulated board, scanned from python3 with the
deliverable module, whose MIPS thread models serve the board's cores: the scan succeeds in both
byte orders, its targets and threads are walked and selected, a connected probe is used again
without a rescan, removed, and dropped by deleting another XQ object."""
import socket
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

# Two cores, each behind its own TAP: the board's two SoCs.
IDCODES = (0x1A5C124F, 0x2B6D224F)


class Messages:
    """A scan logger: keeps what the scan says."""

    def __init__(self):
        self.lines = []

    def log(self, level, text):
        self.lines.append(text)


def walk(first, following):
    found, item = [], first()
    while item:
        found.append(item)
        item = following(item)
    return found


class XQBoardScanTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"idcodes": IDCODES}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def targets_of(self, board):
        return ["%s s%dc0t0" % (board.identifier, soc) for soc in range(len(IDCODES))]

    def test_scan_walk_and_select(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                expected = self.targets_of(board)
                self.assertEqual(xq.AddTarget(board.identifier), expected)
                # The first target found becomes the current one.
                self.assertEqual(xq.GetCurrentTarget(), expected[0])
                self.assertEqual(xq.GetAllTargets(), expected)
                self.assertEqual(walk(xq.GetFirstTarget, xq.GetNextTarget), expected)
                self.assertEqual(xq.GetNextTarget(expected[-1]), "")
                self.assertEqual(xq.GetConnectedProbes(), [board.identifier])
                self.assertTrue(xq.IsProbeConnected(board.identifier))
                self.assertNotIn(board.identifier, [r[0] for r in xq.GetUnconnectedTargets()])
                # Each core has one hardware thread; the threads are those of the current target.
                for target in expected:
                    xq.SelectTarget(target)
                    self.assertEqual(xq.GetCurrentTarget(), target)
                    self.assertEqual(xq.GetAllThreads(), [target])
                    self.assertEqual(walk(xq.GetFirstThread, xq.GetNextThread), [target])
                    self.assertFalse(xq.IsChildThread(target))
                log = xq.GetScanTargetLog(board.identifier)
                self.assertIn("Scanning probe for debuggable targets", log)
                self.assertNotIn("Processor type not recognised", log)
                self.assertEqual(xq.GetScanTargetLog(), log)
                xq.Disconnect()
                self.assertEqual(xq.GetAllTargets(), [])

    def test_two_probes(self):
        xq = self.xq
        big, little = self.boards
        xq.AddTarget(big.identifier)
        xq.AddTarget(little.identifier)
        every = self.targets_of(big) + self.targets_of(little)
        self.assertEqual(sorted(xq.GetAllTargets()), sorted(every))
        self.assertEqual(walk(xq.GetFirstTarget, xq.GetNextTarget), xq.GetAllTargets())
        self.assertEqual(xq.GetCurrentTarget(), self.targets_of(little)[0])
        # Removing one probe leaves the other's targets.
        xq.RemoveTarget(big.identifier)
        self.assertEqual(xq.GetAllTargets(), self.targets_of(little))
        self.assertEqual(xq.GetConnectedProbes(), [little.identifier])
        self.assertFalse(xq.IsProbeConnected(big.identifier))
        self.assertEqual([r for r in xq.GetUnconnectedTargets() if r[0] == big.identifier], [])
        # Its scan log stays readable.
        self.assertIn("Scanning probe for debuggable targets",
                      xq.GetScanTargetLog(big.identifier))
        # It scans again once removed.
        self.assertEqual(xq.AddTarget(big.identifier), self.targets_of(big))

    def test_connected_probe_is_used_without_rescan(self):
        xq = self.xq
        board = self.boards[0]
        expected = self.targets_of(board)
        messages = Messages()
        self.assertEqual(xq.UseTarget(board.identifier, None, messages), expected)
        # The scan went through the logger given.
        self.assertIn("Scanning probe for debuggable targets", messages.lines)
        rescan = Messages()
        self.assertEqual(xq.UseTarget(board.identifier, None, rescan), expected)
        self.assertEqual(rescan.lines, [])
        with self.assertRaises(XQscript.Error) as caught:
            xq.AddTarget(board.identifier)
        self.assertEqual(str(caught.exception),
                         "Attempted to add %s more than once, use RemoveTarget to rescan a target"
                         % board.identifier)
        # Another probe replaces it.
        other = self.boards[1]
        self.assertEqual(xq.UseTarget(other.identifier), self.targets_of(other))
        self.assertEqual(xq.GetConnectedProbes(), [other.identifier])

    def test_deleting_another_object_disconnects_every_probe(self):
        xq = self.xq
        for board in self.boards:
            xq.AddTarget(board.identifier)
        other = XQscript.CreateXQ()
        self.assertEqual(len(other.GetAllTargets()), 2 * len(IDCODES))
        del other
        self.assertEqual(xq.GetAllTargets(), [])
        self.assertEqual(xq.GetConnectedProbes(), [])
        self.assertEqual(xq.GetFirstTarget(), "")
        # The remaining object still scans.
        board = self.boards[1]
        self.assertEqual(xq.AddTarget(board.identifier), self.targets_of(board))


def closed_udp_address():
    """A loopback address where nothing listens for UDP: a datagram sent there is refused."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return "127.0.0.1:%d" % probe.getsockname()[1]


class UnservedKindsTest(unittest.TestCase):
    """Probes that nothing answers at their address fail their scan and leave a record."""

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_gdbserver_and_linux_probes_fail_with_a_record(self):
        address = closed_udp_address()
        cases = [
            # No server listens there (nor for TCP: the port was just free).
            ("gdbserver " + address, XQscript.TargetError, "Unable to connect to " + address),
            # No agent answers, so it reports no processor that a thread model serves.
            ("Linux " + address, XQscript.FailedToConnectToProbe,
             "Failed to create core object for Linux %s s0c0 : Processor type not recognised"
             % address),
        ]
        for probe, cls, text in cases:
            with self.subTest(probe=probe):
                with self.assertRaises(XQscript.TargetError) as caught:
                    self.xq.AddTarget(probe)
                self.assertIs(type(caught.exception), cls)
                self.assertEqual(str(caught.exception), text)
                [record] = [r for r in self.xq.GetUnconnectedTargets() if r[0] == probe]
                self.assertEqual(record[1], text)
                self.assertEqual(record[2]["Scan Target Log"], self.xq.GetScanTargetLog(probe))
                self.assertFalse(self.xq.IsProbeConnected(probe))
                self.xq.RemoveTarget(probe)
                self.assertEqual([r for r in self.xq.GetUnconnectedTargets() if r[0] == probe],
                                 [])


if __name__ == "__main__":
    unittest.main()
