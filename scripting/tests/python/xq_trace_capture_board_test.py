"""XQ's trace capture operations from python3 on XQ-sim serving the simulated board with the
deliverable module: the board's MIPS core has no trace hardware and no trace owner, so
capture starts and stops without effect and reads nothing, the owner's operations are refused
as an unknown target, the probe's off-chip trace poll answers XQ-sim's state and XQ-sim's
refusal of the off-chip trace configuration reaches the script unchanged."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, message_of


class XQTraceCaptureBoardTest(BoardTargetPerTest, unittest.TestCase):
    keeps_targets = True

    def test_capture_without_trace_hardware(self):
        self.xq.StartTrace()
        self.xq.StopTrace()
        for count in (0, 16):
            self.assertEqual(self.xq.ReadTrace(count), [])
            self.assertEqual(self.xq.ReadTrace(count, False), [])
            self.assertEqual(self.xq.CollectTrace(count), b"")
            self.assertEqual(self.xq.CollectTrace(count, False), b"")
        self.assertEqual(self.xq.GetTraceConfiguration(), "")
        self.assertEqual(self.xq.GetTraceTypes(), 0)

    def test_owner_operations_without_an_owner(self):
        """The board has no coherence manager to own the trace: the operations that need the
        owner name the empty target."""
        for call in (self.xq.ProbeWidth, lambda: self.xq.TraceCalibrate(1, True),
                     lambda: self.xq.InitTraceCalibration(1)):
            with self.assertRaises(XQscript.TargetInvalid) as raised:
                call()
            self.assertTrue(message_of(raised.exception).startswith("Invalid Target Identifier"),
                            message_of(raised.exception))

    def test_off_chip_trace_poll_answers_the_probes_state(self):
        self.assertEqual(self.xq.OfcPollTrace(), ["stopped", 0])

    def test_off_chip_trace_configuration_is_refused_by_the_probe(self):
        """XQ-sim's refusal reaches the script with its class and text, whichever of the
        forms gives the arguments."""
        calls = [
            lambda: self.xq.OfcConfigureTrace("start_one_shot", "trace_only"),
            lambda: self.xq.OfcConfigureTrace("start_one_shot", "trace_only", 1),
            lambda: self.xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2),
            lambda: self.xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2, 1 << 40),
            lambda: self.xq.OfcConfigureTrace("start_one_shot", "imon_only", 1, 2, 3, "t.bin"),
        ]
        for call in calls:
            with self.assertRaises(XQscript.CommsTargetCommandNotAvailableError) as raised:
                call()
            self.assertEqual(message_of(raised.exception),
                             "configure_trace : CON: Command not available : Unknown trace "
                             "command")

    def test_unknown_trace_names_are_refused_before_the_probe(self):
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            self.xq.OfcConfigureTrace("start_one_shot", "everything")
        self.assertEqual(message_of(raised.exception),
                         "Unknown value for trace_type : everything.  Should be one of "
                         "imon_and_trace, trace_only, imon_only")

    def test_trace_calls_need_a_valid_target(self):
        self.xq.Disconnect()
        for call in (self.xq.StartTrace, self.xq.StopTrace, lambda: self.xq.ReadTrace(1),
                     lambda: self.xq.CollectTrace(1), self.xq.GetTraceConfiguration,
                     self.xq.GetTraceTypes, self.xq.OfcPollTrace):
            with self.assertRaises(XQscript.Error):
                call()


if __name__ == "__main__":
    unittest.main()
