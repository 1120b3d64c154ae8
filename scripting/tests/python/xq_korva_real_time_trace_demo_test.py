"""XQ's real-time trace on demonstration targets from python3 with the deliverable module. The
deliverable has no thread model of the Korva family: a probe whose core is a Qlv1 ("demo qlv1
trace", whose comms hold a recorded Korva trace, or "demo qlv1") makes no target, and the scan
says why, with the factory's text inside the connection's; it leaves nothing behind that a later
call would meet. A target of a family without trace ("demo arm") gets the trace object that
answers without a trace system: empty results, and the two operations that need one refused."""
import unittest

import XQscript
from xq_sim_fixture import message_of

KORVA_PROBES = ["demo qlv1 trace", "demo qlv1"]
REFUSED = "Failed to create core object for %s s0c0 : Processor type not recognised"
NO_TRACE_PROBE = "demo arm"
NO_TRACE_SYSTEM = ("Cannot load real time trace data '%s' as no trace system defined for this "
                   "processor type.")
NO_SEARCH = "Real Time Trace SampleSearch(): not supported on this target"


class XQKorvaRealTimeTraceDemoTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_a_korva_core_makes_no_target(self):
        for probe in KORVA_PROBES:
            with self.subTest(probe=probe):
                # Twice: the refused probe is not kept, so the second scan is refused alike and
                # not as a probe added once already.
                for _ in range(2):
                    with self.assertRaises(XQscript.FailedToConnectToProbe) as raised:
                        self.xq.AddTarget(probe)
                    self.assertEqual(message_of(raised.exception), REFUSED % probe)
                self.assertEqual(self.xq.GetConnectedProbes(), [])
                self.assertEqual(self.xq.GetAllTargets(), [])

    def test_a_refused_korva_probe_leaves_the_current_target(self):
        target = self.xq.AddTarget(NO_TRACE_PROBE)[0]
        try:
            with self.assertRaises(XQscript.FailedToConnectToProbe):
                self.xq.AddTarget(KORVA_PROBES[0])
            self.assertEqual(self.xq.GetCurrentTarget(), target)
            self.assertEqual(self.xq.GetAllTargets(), [target])
        finally:
            self.xq.RemoveTarget(NO_TRACE_PROBE)

    def test_a_target_without_trace_answers_without_a_trace_system(self):
        target = self.xq.AddTarget(NO_TRACE_PROBE)[0]
        try:
            trace = self.xq.CreateRealTimeTrace()
            self.assertEqual(trace.GetTraceSettings(), [0, 0, 0, 0, [[0, "None", 0]], 0, [], False])
            trace.SetTraceSettings(8, 3)
            self.assertEqual(trace.GetTraceSettings()[:4], [0, 0, 0, 0])
            empty = [trace.TaskList(), trace.TaskActivity(0, 1), trace.Samples(0, 0, 0, 1),
                     trace.CachedTaskActivity(0, 1), trace.CachedSamples(0, 0, 1),
                     trace.PerformanceCounters(0, 1)]
            self.assertEqual(empty, [[]] * 6)
            self.assertEqual(trace.GetSetupConfigurationDescription(), [[], []])
            with self.assertRaises(XQscript.Error) as raised:
                trace.LoadAndProcessEventData("trace.bin")
            self.assertIs(type(raised.exception), XQscript.Error)
            self.assertEqual(message_of(raised.exception), NO_TRACE_SYSTEM % "trace.bin")
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                trace.SampleSearch(XQscript.RealTimeTraceData_INITIALISE, 0, -1, 0, 0)
            self.assertEqual(message_of(raised.exception), NO_SEARCH)
            # One destroy ends the object made by one create.
            self.xq.DestroyRealTimeTrace(target)
            with self.assertRaises(XQscript.Error):
                self.xq.DestroyRealTimeTrace(target)
        finally:
            self.xq.RemoveTarget(NO_TRACE_PROBE)


if __name__ == "__main__":
    unittest.main()
