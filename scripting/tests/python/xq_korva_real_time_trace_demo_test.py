"""XQ's real-time trace object of a Korva target from python3, over the recorded Korva trace
that the demonstration comms hold: six event packets whose timer (counter 0) counts from 2^32 in
steps of 10, counter 1 the packets and counter 7 twice that; hardware thread 0 with a sample in
each packet (program counters in samples 1, 3 and 5, their low bits set), task switches every
two samples to main, the idle task and a task known only by its value 0x1234; hardware thread 3,
whose tasks are processes, without samples. Until the product has a Korva thread model, the test
build's stand-in serves the Qlv1 core of "demo qlv1 trace". Every result keeps its shape and its
elements their kinds: python3 shows each integer as int, so the kinds show where a value only
its own kind carries (the timer past 2^32, 0xFFFFFFFF where an unsigned element has no value).
The recording's counter lists are temporary files of the current directory, which go with the
object."""
import board_module  # noqa: F401  (first: every XQscript below is the test build)
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

import XQscript
from xq_sim_fixture import RealTimeTracePerTest, TargetPerTest, message_of

PROBE = "demo qlv1 trace"
BASE = 1 << 32
PACKETS = 6
NONE = 0xFFFFFFFF
METRIC_NAMES = ["Timer", "Performance Counter 0", "Performance Counter 1", "Issues",
                "Issues Thread 0", "Issues Thread 1", "Issues Thread 2", "Issues Thread 3"]
PACKET_INDEX = 8
# CreateRealTimeTrace's refusal of a Korva target whose comms hold no recording.
UNREADABLE = "Real time trace data of this processor family cannot be read yet."
NOTHING_TO_DESTROY = ("Cannot DestroyRealTimeTrace() as no real time trace profiler defined for "
                      "specified thread.")


def timer(packet):
    return BASE + 10 * packet


def program_counter(sample):
    """The recorded program counter of a sample, as a search reports it: low bits cleared."""
    return (0x80001003 + 4 * sample) & ~3 if sample % 2 else NONE


def large_files():
    return sorted(name for name in os.listdir(".") if name.startswith("LargeFile_"))


class XQKorvaRealTimeTraceDemoTest(RealTimeTracePerTest, unittest.TestCase):
    probe = PROBE

    @classmethod
    def setUpClass(cls):
        ctypes.PyDLL(XQscript._XQscript.__file__).xq_test_serve_korva_cores()
        cls.home = os.getcwd()
        cls.scratch = tempfile.TemporaryDirectory()
        os.chdir(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        os.chdir(cls.home)
        cls.scratch.cleanup()

    def test_settings_list_eight_counters_and_the_packet_index(self):
        settings = self.trace.GetTraceSettings()
        self.assertKinds(settings, [int, int, int, int, list, int, list, bool], "settings")
        maxima = [timer(PACKETS - 1), PACKETS - 1, 0, 0, 0, 0, 0, 2 * (PACKETS - 1)]
        rows = [[metric, METRIC_NAMES[metric], maxima[metric]] for metric in range(8)]
        rows.append([PACKET_INDEX, "Event Packet Index", PACKETS])
        self.assertEqual(settings, [0, timer(PACKETS - 1), 3, 0, rows, 0, [], False])
        self.trace.SetTraceSettings(PACKET_INDEX, 3)
        self.assertEqual(self.trace.GetTraceSettings()[:4], [PACKET_INDEX, PACKETS, 3, 3])
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            self.trace.SetTraceSettings(9, 3)
        self.assertEqual(message_of(raised.exception),
                         "The specified performance metric is not valid")

    def test_tasks_by_their_threads_system(self):
        tasks = self.trace.TaskList()
        for row in tasks:
            self.assertKinds(row, [int, int, str], "task")
        self.assertEqual(tasks, [[0, 0, "main"], [0, 1, "Idle Task"], [0, 2, "Task 0x00001234"],
                                 [3, 0, "Thread 3"]])

    def test_task_activity_and_samples_keep_to_the_range(self):
        activity = self.trace.TaskActivity(0, timer(5))
        for row in activity:
            self.assertKinds(row, [int] * 4, "task activity")
        # (thread, task, record, the metric at the record's first sample) per task switch.
        self.assertEqual(activity, [[0, task, task, timer(2 * task)] for task in range(3)])
        # Each record's samples from the range's start, up to its end (excluded).
        self.assertEqual(self.trace.Samples(0, 0, BASE, timer(5)), [[timer(0), 0], [timer(1), 1]])
        self.assertEqual(self.trace.Samples(0, 2, timer(4), timer(5)), [[timer(4), 4]])
        self.assertEqual(self.trace.Samples(0, 1, timer(4), timer(5)), [])
        refused = [
            ((5, 3), "The start is greater than the end in the specified range"),
            ((0, timer(5) + 1), "The end is greater than the maximum performance metric value"),
        ]
        for (start, end), text in refused:
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                self.trace.TaskActivity(start, end)
            self.assertEqual(message_of(raised.exception), text)
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            self.trace.Samples(2, 0, 0, 1)
        self.assertEqual(message_of(raised.exception), "The thread number specified is not valid")

    def test_cached_results_in_buckets_of_the_resolution(self):
        self.trace.SetTraceSettings(PACKET_INDEX, 3)
        samples, buckets = self.trace.CachedSamples(0, 0, PACKETS)
        for row in samples:
            self.assertKinds(row, [int] * 5, "cached sample")
        # One sample per task and bucket of two packets: (metric, task, kind, sample, bucket).
        self.assertEqual(samples, [[0, 1, 1, 0, 0], [2, 2, 3, 2, 1], [4, 0, 5, 4, 2]])
        self.assertEqual(buckets, [[0, 0]] * 3)
        self.assertEqual(self.trace.CachedTaskActivity(0, PACKETS), [[0, 1, 0, 2], [0, 2, 2, 4]])
        # At each bucket's end, the counters of the last packet at or below it.
        self.assertEqual(self.trace.PerformanceCounters(0, PACKETS),
                         [[end, timer(packet), packet, 0, 0, 0, 0, 0, 2 * packet]
                          for end, packet in ((2, 2), (4, 4), (6, 5))])
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            self.trace.CachedSamples(2, 0, 1)
        self.assertEqual(message_of(raised.exception), "The thread number specified is not valid")

    def test_searches_describe_the_recorded_samples(self):
        def found(sample, task):
            return [0, task, sample, sample, "event %d of thread 0" % sample,
                    program_counter(sample), "", NONE]

        self.trace.SetTraceSettings(PACKET_INDEX, 3)
        cases = [
            (XQscript.RealTimeTraceData_INITIALISE, 0, -1, 3, 0, found(0, 1)),
            (XQscript.RealTimeTraceData_SEARCH_FORWARD, 0, -1, 3, 0, found(4, 0)),
            (XQscript.RealTimeTraceData_SEARCH_BACKWARD, 0, -1, 3, 0, found(2, 2)),
            (XQscript.RealTimeTraceData_FIND_NEAREST_TO_METRIC, 0, -1, 0, 2, found(2, 2)),
            (XQscript.RealTimeTraceData_FIND_BY_PACKET_INDEX, 0, -1, 3, 0, found(3, 2)),
            (XQscript.RealTimeTraceData_FIND_BY_PACKET_INDEX, 0, -1, 5, 0, found(5, 0)),
        ]
        self.assertSearchesFind(cases)
        refused = [
            ((7, 0, -1, 0, 0), "Real Time Trace SampleSearch(): Unknown operation specified"),
            ((0, 2, -1, 0, 0), "The thread number specified is not valid"),
            # Thread 3 has no samples, and the next thread after 0 is thread 3.
            ((0, 1, -1, 0, 0), "The sample number specified is not valid"),
            ((XQscript.RealTimeTraceData_NEXT_THREAD, 0, -1, 0, 0),
             "The sample number specified is not valid"),
        ]
        self.assertSearchesRefused(refused)

    def test_setup_description_lists_registers_and_fields(self):
        registers, fields = self.trace.GetSetupConfigurationDescription()
        for row in registers:
            self.assertKinds(row, [int, str, str, str, str], "register")
        for row in fields:
            self.assertKinds(row, [str, int, str, str, str, str, str, int], "field")
        self.assertIn("ttctrl", [row[1] for row in registers])
        self.assertIn("reference_metric", [row[0] for row in fields])

    def test_loading_is_the_recordings_answer(self):
        self.assertEqual(self.trace.LoadAndProcessEventData("capture.rtt"),
                         "The demonstration target serves its recorded trace; 'capture.rtt' was "
                         "not loaded.")
        self.assertEqual(self.trace.TaskList()[0], [0, 0, "main"])

    def test_the_recording_and_its_files_go_with_the_last_destroy(self):
        self.assertNotEqual(large_files(), [])
        second = self.xq.CreateRealTimeTrace()
        self.assertEqual(second.access_count, 1)
        self.xq.DestroyRealTimeTrace(self.target)
        self.assertNotEqual(large_files(), [])
        self.xq.DestroyRealTimeTrace(self.target)
        self.assertEqual(large_files(), [])
        with self.assertRaises(XQscript.Error) as raised:
            second.TaskList()
        self.assertEqual(message_of(raised.exception),
                         "The real time trace object has been destroyed.")


class XQKorvaTargetWithoutRecordingTest(TargetPerTest, unittest.TestCase):
    """A Korva target whose comms hold no Korva trace recording (the stand-in's comms switched
    to hold none): CreateRealTimeTrace refuses it as it refuses a Korva target of comms that
    never hold one, and makes nothing: no trace object, no counter lists."""
    probe = PROBE

    @classmethod
    def setUpClass(cls):
        board = ctypes.PyDLL(XQscript._XQscript.__file__)
        board.xq_test_serve_korva_cores()
        cls.hold_recording = board.xq_test_hold_korva_trace_recording
        cls.home = os.getcwd()
        cls.scratch = tempfile.TemporaryDirectory()
        os.chdir(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.hold_recording(1)
        os.chdir(cls.home)
        cls.scratch.cleanup()

    def setUp(self):
        self.hold_recording(0)
        super().setUp()

    def assertRefused(self, call, text):
        with self.assertRaises(XQscript.Error) as raised:
            call()
        self.assertIs(type(raised.exception), XQscript.Error)
        self.assertEqual(message_of(raised.exception), text)

    def test_creation_is_refused_and_leaves_no_trace_object(self):
        # Twice: a refused call leaves no object that a later call would hand out.
        for _ in range(2):
            self.assertRefused(self.xq.CreateRealTimeTrace, UNREADABLE)
        self.assertRefused(lambda: self.xq.DestroyRealTimeTrace(self.target), NOTHING_TO_DESTROY)
        self.assertEqual(large_files(), [])
        # Once the same comms hold the recording, the next call makes the first object of the
        # thread: no refused call counted on it, and one destroy ends it.
        self.hold_recording(1)
        trace = self.xq.CreateRealTimeTrace()
        self.assertEqual(trace.access_count, 0)
        self.assertEqual(trace.TaskList()[0], [0, 0, "main"])
        self.assertNotEqual(large_files(), [])
        self.xq.DestroyRealTimeTrace(self.target)
        self.assertEqual(large_files(), [])
        self.assertRefused(lambda: self.xq.DestroyRealTimeTrace(self.target), NOTHING_TO_DESTROY)


class KorvaStandInTest(unittest.TestCase):
    def test_the_stand_in_serves_the_qlv1_code_only_once_asked(self):
        """In a process of its own: before the call, the Qlv1 core is refused as in the
        deliverable; after it, the probe's target is made."""
        program = """
import board_module
import ctypes
import XQscript
xq = XQscript.CreateXQ()
xq.Disconnect()
try:
    xq.AddTarget(%r)
except XQscript.FailedToConnectToProbe as refused:
    print("refused:", str(refused).split(" : ")[-1])
ctypes.PyDLL(XQscript._XQscript.__file__).xq_test_serve_korva_cores()
print("made:", xq.AddTarget(%r)[0])
xq.Disconnect()
""" % (PROBE, PROBE)
        here = os.path.dirname(os.path.abspath(__file__))
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(
            [here] + [p for p in environment.get("PYTHONPATH", "").split(os.pathsep) if p])
        with tempfile.TemporaryDirectory() as scratch:
            run = subprocess.run([sys.executable, "-c", program], cwd=scratch, env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(),
                         ["refused: Processor type not recognised", "made: %s s0c0t0" % PROBE])


if __name__ == "__main__":
    unittest.main()
