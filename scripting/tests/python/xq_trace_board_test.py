"""XQ's real-time trace objects, statistical profilers and trace collection from python3, on
XQ-sim serving the simulated board with the deliverable module: the MIPS core has no trace
system and its profiler target lists PC sampling alone behind a hardware probe and nothing behind
a simulator, so the trace objects answer empty results or refuse, a statistical profiler is made
where PC sampling is listed, references raise once their object is
gone, and XQ-sim's refusal of the probe's trace capture commands reaches the script as each
operation's failure."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, EachBoard, message_of

NO_SAMPLING = "Statistical profiling is not currently supported on this processor."
TWO_PROFILERS = "Cannot create two statistical profiler collectors on the same hardware thread."


class Progress:
    """A progress object that keeps what it is told; should_continue answers `answer`."""

    def __init__(self, answer=True):
        self.answer = answer
        self.messages = []
        self.percentages = []

    def should_continue(self):
        return self.answer

    def set_percentage(self, percentage):
        self.percentages.append(percentage)

    def add_message(self, message):
        self.messages.append(message)

    def enable_progress(self, enable):
        pass


class XQTraceBoardTest(BoardTargetPerTest, unittest.TestCase):
    keeps_targets = True

    def test_real_time_trace_object_without_trace_system(self):
        trace = self.xq.CreateRealTimeTrace()
        self.assertEqual(trace.GetTraceSettings(), [0, 0, 0, 0, [[0, "None", 0]], 0, [], False])
        for empty in (trace.TaskList(), trace.TaskActivity(0, 10), trace.Samples(0, 0, 0, 10),
                      trace.CachedTaskActivity(0, 10), trace.CachedSamples(0, 0, 10),
                      trace.PerformanceCounters(0, 10)):
            self.assertEqual(empty, [])
        self.assertEqual(trace.GetSetupConfigurationDescription(), [[], []])
        trace.SetTraceSettings(3, 100)
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            trace.SampleSearch(XQscript.RealTimeTraceData_INITIALISE, 0, -1, 0, 0)
        self.assertEqual(message_of(raised.exception),
                         "Real Time Trace SampleSearch(): not supported on this target")
        with self.assertRaises(XQscript.Error) as raised:
            trace.LoadAndProcessEventData("capture.rtt")
        self.assertEqual(message_of(raised.exception),
                         "Cannot load real time trace data 'capture.rtt' as no trace system "
                         "defined for this processor type.")
        self.xq.DestroyRealTimeTrace(self.target)

    def test_search_constants(self):
        names = ["INITIALISE", "SEARCH_FORWARD", "SEARCH_BACKWARD", "NEXT_THREAD",
                 "PREVIOUS_THREAD", "FIND_NEAREST_TO_METRIC", "FIND_BY_PACKET_INDEX"]
        self.assertEqual([getattr(XQscript, "RealTimeTraceData_" + name) for name in names],
                         list(range(7)))

    def test_references_raise_once_the_object_is_gone(self):
        first = self.xq.CreateRealTimeTrace()
        second = self.xq.CreateRealTimeTrace()
        self.assertEqual(first.access_count, 1)
        second.access_count = 4
        self.assertEqual(first.access_count, 4)
        second.access_count = 1
        self.xq.DestroyRealTimeTrace(self.target)
        self.assertEqual(first.access_count, 0)
        self.assertEqual(first.TaskList(), [])
        self.xq.DestroyRealTimeTrace(self.target)
        for call in (first.TaskList, second.GetTraceSettings, lambda: first.access_count):
            with self.assertRaises(XQscript.Error) as raised:
                call()
            self.assertEqual(message_of(raised.exception),
                             "The real time trace object has been destroyed.")
        with self.assertRaises(XQscript.Error) as raised:
            self.xq.DestroyRealTimeTrace(self.target)
        self.assertEqual(message_of(raised.exception),
                         "Cannot DestroyRealTimeTrace() as no real time trace profiler defined "
                         "for specified thread.")

    def test_statistical_profiler_of_a_listed_thread(self):
        # The target lists PC sampling behind a hardware probe: the thread gets one profiler,
        # idle until started.
        profiler = self.xq.CreateStatisticalProfiler()
        self.assertFalse(profiler.Collecting())
        self.assertEqual(profiler.NumberOfSamplesCollected(), 0)
        self.assertEqual(profiler.GetSettings(), [["CreateCoverageData", False]])
        with self.assertRaises(XQscript.Error) as raised:
            self.xq.CreateStatisticalProfiler()
        self.assertEqual(message_of(raised.exception), TWO_PROFILERS)
        # A progress that asks to stop while the tables are built leaves it idle, quietly.
        cancel = Progress(answer=False)
        profiler.Start(1000, 0, cancel)
        self.assertFalse(profiler.Collecting())
        self.assertIn("user canceled load...", cancel.messages)
        self.assertEqual(cancel.percentages[-1], 100)
        self.assertEqual(profiler.NumberOfSamplesCollected(), 0)
        self.xq.DestroyStatisticalProfiler(self.target)
        with self.assertRaises(XQscript.Error) as raised:
            profiler.Collecting()
        self.assertEqual(message_of(raised.exception),
                         "The statistical profiler has been destroyed.")
        with self.assertRaises(XQscript.Error) as raised:
            self.xq.DestroyStatisticalProfiler(self.target)
        self.assertEqual(message_of(raised.exception),
                         "Cannot DestroyStatisticalProfiler() as no profiler defined for "
                         "specified thread.")

    def test_statistical_profiler_follows_the_cpu_information(self):
        entries = dict((name.lower(), value) for name, value in self.xq.CpuInfo())
        self.assertIn("pc_sampling", entries)
        self.assertIs(self.xq.HasStatisticalProfiler(), entries["pc_sampling"])

    def test_real_time_trace_collection_needs_a_profiler(self):
        calls = [
            lambda: self.xq.RTTStartCollection("raw.rtt"),
            lambda: self.xq.RTTStartCollection("raw.rtt", "processed.rtt", True, 2),
            lambda: self.xq.RTTStopCollection(),
            lambda: self.xq.RTTDownloadData("raw.rtt", "", 100),
            lambda: self.xq.RTTGetProgress(),
        ]
        for call in calls:
            with self.assertRaises(XQscript.ProfilerError) as raised:
                call()
            self.assertEqual(message_of(raised.exception), "No profiler available")

    def test_probe_trace_capture_failures(self):
        """XQ-sim refuses the trace capture commands; each operation raises its own failure."""
        calls = [
            (lambda: self.xq.XQTraceSetup(1, 2, -3, 4, 5), "XQTrace: Failed to setup XQTrace"),
            (self.xq.XQTraceReadSetup, "XQTrace: Failed to get configuration"),
            (self.xq.XQTraceDumpProgress, "XQTrace: Failed to get dump progress"),
            (lambda: self.xq.XQTraceDumpData(1, 0x80000000, 4),
             "XQTrace: Failed to request dump data"),
            (lambda: self.xq.XQTraceGetPacket(7), "Failed to retrieve XQ trace packet 7"),
        ]
        for call, message in calls:
            with self.assertRaises(XQscript.Error) as raised:
                call()
            self.assertEqual(message_of(raised.exception), message)
        # Without probe trace memory or a collection state the capture state is 0.
        self.assertEqual(self.xq.XQTraceGetState(), 0)

    def test_packet_element_type_is_checked_before_the_probe(self):
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            self.xq.XQTraceGetPacket(0, 3)
        self.assertIn("ElementType", str(raised.exception))
        self.assertTrue(message_of(raised.exception).startswith("Element Type 3 is invalid."))

    def test_execution_trace_messages_are_taken_out(self):
        self.xq.GetExecutionTraceMessages()
        self.assertEqual(self.xq.GetExecutionTraceMessages(), [])

class XQTraceSimulatorProbeTest(EachBoard, unittest.TestCase):
    """XQ-sim named by a simulator's probe kind: the MIPS thread's profiler target there lists no
    profile type at all."""

    board_variants = [{"kind": "Simulator"}]

    def test_no_profile_type_is_listed(self):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            target = xq.AddTarget(self.boards[0].identifier)[0]
            with self.assertRaises(XQscript.Error) as raised:
                xq.CreateStatisticalProfiler()
            self.assertEqual(message_of(raised.exception), NO_SAMPLING)
            with self.assertRaises(XQscript.ProfilerError) as raised:
                xq.RTTStartCollection("raw.rtt")
            self.assertEqual(message_of(raised.exception), "No profiler available")
            trace = xq.CreateRealTimeTrace()
            self.assertIs(trace.GetTraceSettings()[-1], False)
            xq.DestroyRealTimeTrace(target)
        finally:
            xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
