"""XQ's real-time trace on demonstration targets from python3 with the deliverable module. A probe
whose core is a Qlv1 ("demo qlv1 trace" or "demo qlv1"; every demonstration comms holds a
recorded Korva trace) makes a target of the Korva family: its thread lists the Korva registers,
and the trace object made for it reads the recording. A target of a family without trace ("demo
arm") gets the trace object that answers without a trace system: empty results, and the two
operations that need one refused."""
import unittest

import XQscript
from xq_sim_fixture import message_of

KORVA_PROBES = ["demo qlv1 trace", "demo qlv1"]
NO_TRACE_PROBE = "demo arm"
NO_TRACE_SYSTEM = ("Cannot load real time trace data '%s' as no trace system defined for this "
                   "processor type.")
NO_SEARCH = "Real Time Trace SampleSearch(): not supported on this target"
# The recording's tasks: thread 0 runs "main", the idle task and an unnamed task of id 0x1234;
# thread 3 has no task table.
RECORDED_TASKS = [[0, 0, "main"], [0, 1, "Idle Task"], [0, 2, "Task 0x00001234"],
                  [3, 0, "Thread 3"]]
LOADED = "The demonstration target serves its recorded trace; '%s' was not loaded."


class XQKorvaRealTimeTraceDemoTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_a_korva_core_makes_a_target_that_reads_its_trace(self):
        for probe in KORVA_PROBES:
            with self.subTest(probe=probe):
                target = self.xq.AddTarget(probe)[0]
                try:
                    self.assertEqual(self.xq.GetAllTargets(), [target])
                    self.assertEqual(self.xq.GetConnectedProbes(), [probe])
                    trace = self.xq.CreateRealTimeTrace()
                    self.assertEqual(trace.TaskList(), RECORDED_TASKS)
                    # The second task switch of thread 0 covers samples 2 and 3, 20 and 30
                    # timer ticks past the timer's base of 2^32.
                    self.assertEqual(trace.Samples(0, 1, 0x100000000, 0x100000032),
                                     [[0x100000014, 2], [0x10000001E, 3]])
                    self.assertEqual(trace.LoadAndProcessEventData("capture.rtt"),
                                     LOADED % "capture.rtt")
                    self.xq.DestroyRealTimeTrace(target)
                finally:
                    self.xq.RemoveTarget(probe)
                self.assertEqual(self.xq.GetAllTargets(), [])

    def test_a_korva_target_lists_the_korva_registers(self):
        self.xq.AddTarget(KORVA_PROBES[1])
        try:
            header = self.xq.GetRegDefs(0)[0]
            self.assertEqual(header[0], "index")
            self.assertEqual(header[9], "name")
            listed = {row[9]: row[0] for row in self.xq.GetRegDefs(0)[1:]}
            expected = {"D0Re0": 80, "D0Ar6": 81, "D1RtP": 116, "A0StP": 48, "A0FrP": 49,
                        "A1GbP": 64, "PC": 40, "PCX": 41, "TXSTATUS": 2, "TXSTAT": 32,
                        "LAC0.0": 160, "AC0.0": 275, "PI0.0": 208, "PR1.7": 207, "TF": 159}
            self.assertEqual({name: listed.get(name) for name in expected}, expected)
            # The first generation has no CT.14 to CT.23 and no FPU.
            for name in ["TXDRCTRL", "TXCATCH0", "TXDEFR", "FX.0"]:
                self.assertNotIn(name, listed)
        finally:
            self.xq.RemoveTarget(KORVA_PROBES[1])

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
