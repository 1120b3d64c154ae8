"""XQ's real-time trace object of a MIPS target from python3, over the recorded trace that the
demonstration comms hold for their MIPS core: two hardware threads with interleaved frames,
three performance counters (counter 1 never counts) and three tasks. Every result keeps its
shape, and its elements their kinds: python3 shows each integer as int, so the recording gives
the elements values that only their own kind carries (a counter and a program counter past
2^32, a task key past 2^31 that reads back negative where a result gives it signed, a task on
several threads as -1). The values read back as the recording has them; the object goes with
the last DestroyRealTimeTrace, which the sanitized run checks."""
import unittest

import XQscript
from xq_sim_fixture import RealTimeTracePerTest, message_of

PROBE = "demo mips trace"
IDLE_KEY = 0x80000001
IDLE = IDLE_KEY - (1 << 32)
WORKER = 5
LOGGER = 9
FRAME_INDEX = 255
COUNTER_0_TOTAL = 0x100000005
# Per thread: (frame, program counter, task key, kind name) of each sample.
RECORDING = [
    [(0, 0xFFFFFFFF80001000, IDLE_KEY, "instruction"), (2, 0x80001004, IDLE_KEY, "load"),
     (4, 0x80002000, WORKER, "store"), (6, 0x80002008, IDLE_KEY, "instruction")],
    [(1, 0x80003000, LOGGER, "instruction"), (3, 0x80003004, LOGGER, "load"),
     (5, 0x80003008, WORKER, "store")],
]
KINDS = ["instruction", "load", "store"]
TASK_NAMES = {WORKER: "worker", LOGGER: "logger", IDLE_KEY: "idle"}


def signed(key):
    return key - (1 << 32) if key >= 1 << 31 else key


class XQRealTimeTraceDemoTest(RealTimeTracePerTest, unittest.TestCase):
    probe = PROBE

    def test_settings_list_counting_counters_then_the_frame_index(self):
        settings = self.trace.GetTraceSettings()
        self.assertKinds(settings, [int, int, int, int, list, int, list, bool], "settings")
        self.assertEqual(settings, [FRAME_INDEX, 7, 3, 0,
                                    [[0, "counter 0", COUNTER_0_TOTAL], [2, "counter 2", 7],
                                     [FRAME_INDEX, "frame index", 7]], 0, [], False])
        self.trace.SetTraceSettings(0, 12)
        settings = self.trace.GetTraceSettings()
        self.assertEqual(settings[:4], [0, COUNTER_0_TOTAL, 3, 12])
        self.assertEqual(settings[4][-1], [FRAME_INDEX, "frame index", COUNTER_0_TOTAL])
        for metric in (3, -1, 254):
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                self.trace.SetTraceSettings(metric, 4)
            self.assertEqual(message_of(raised.exception),
                             "The specified performance metric is not valid")
        self.assertEqual(self.trace.GetTraceSettings()[0], 0)

    def test_tasks_in_key_order(self):
        self.assertEqual(self.trace.TaskList(),
                         [[WORKER, -1, "worker"], [LOGGER, 1, "logger"], [IDLE_KEY, 0, "idle"]])
        self.assertEqual(self.trace.TaskActivity(0, 7), [])
        self.assertEqual(self.trace.GetSetupConfigurationDescription(), [[], []])

    def test_samples_read_back_as_recorded(self):
        for thread, samples in enumerate(RECORDING):
            self.assertEqual(self.trace.Samples(thread, 0, 0, 100),
                             [[frame, index] for index, (frame, _, _, _) in enumerate(samples)])
        self.assertEqual(self.trace.Samples(0, 1, 0, 5), [[2, 1], [4, 2]])
        self.trace.SetTraceSettings(0, 4)
        self.assertEqual(self.trace.Samples(0, 0, 0x100000002, 0x100000004),
                         [[0x100000002, 1], [0x100000003, 2]])
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            self.trace.Samples(2, 0, 0, 7)
        self.assertEqual(message_of(raised.exception), "The thread number specified is not valid")

    def test_cached_results_in_buckets(self):
        self.trace.SetTraceSettings(FRAME_INDEX, 4)
        samples, buckets = self.trace.CachedSamples(0, 0, 8)
        for row in samples:
            self.assertKinds(row, [int] * 5, "cached sample")
        self.assertEqual(samples, [[frame, signed(task), KINDS.index(kind), index, index]
                                   for index, (frame, _, task, kind) in enumerate(RECORDING[0])])
        self.assertEqual(buckets, [[1, IDLE], [1, IDLE], [1, WORKER], [1, IDLE]])
        self.trace.SetTraceSettings(FRAME_INDEX, 1)
        self.assertEqual(self.trace.CachedSamples(1, 0, 7),
                         [[[1, LOGGER, 0, 0, 0], [5, WORKER, 2, 2, 0]], [[3, WORKER]]])
        self.trace.SetTraceSettings(FRAME_INDEX, 7)
        activity = self.trace.CachedTaskActivity(0, 7)
        for row in activity:
            self.assertKinds(row, [int] * 4, "task run")
        self.assertEqual(activity, [[0, IDLE, 0, 4], [0, IDLE, 6, 6], [0, WORKER, 4, 6],
                                    [1, WORKER, 5, 5], [1, LOGGER, 1, 5]])

    def test_performance_counters_at_bucket_ends(self):
        self.trace.SetTraceSettings(FRAME_INDEX, 2)
        self.assertEqual(self.trace.PerformanceCounters(0, 7),
                         [[3, 0x100000002, 0, 2], [7, COUNTER_0_TOTAL, 0, 7]])
        self.assertEqual(self.trace.PerformanceCounters(5, 5), [])

    def test_searches_describe_the_recorded_samples(self):
        def found(thread, index):
            frame, pc, task, kind = RECORDING[thread][index]
            return [thread, signed(task), index, frame, "%s at 0x%x" % (kind, pc), pc,
                    TASK_NAMES[task], KINDS.index(kind)]

        cases = [
            (XQscript.RealTimeTraceData_INITIALISE, 0, -1, 2, 0, found(0, 0)),
            (XQscript.RealTimeTraceData_SEARCH_FORWARD, 0, -1, 3, 0, found(0, 0)),
            (XQscript.RealTimeTraceData_SEARCH_BACKWARD, 0, -1, 0, 0, found(0, 3)),
            (XQscript.RealTimeTraceData_NEXT_THREAD, 0, -1, 0, 3, found(1, 1)),
            (XQscript.RealTimeTraceData_PREVIOUS_THREAD, 1, -1, 0, 3, found(0, 2)),
            (XQscript.RealTimeTraceData_FIND_NEAREST_TO_METRIC, 1, WORKER, 0, 0, found(1, 2)),
            (XQscript.RealTimeTraceData_FIND_BY_PACKET_INDEX, 1, -1, 0, 4, found(1, 2)),
        ]
        self.assertSearchesFind(cases)
        refused = [
            ((7, 0, -1, 0, 0), "Real Time Trace SampleSearch(): Unknown operation specified"),
            ((0, 2, -1, 0, 0), "The thread number specified is not valid"),
            ((XQscript.RealTimeTraceData_FIND_BY_PACKET_INDEX, 0, -1, 0, 7),
             "The sample number specified is not valid"),
        ]
        self.assertSearchesRefused(refused)

    def test_loading_is_the_stores_answer(self):
        self.assertEqual(self.trace.LoadAndProcessEventData("capture.rtt"),
                         "The demonstration target serves its recorded trace; 'capture.rtt' was "
                         "not loaded.")

    def test_the_object_goes_with_the_last_destroy(self):
        second = self.xq.CreateRealTimeTrace()
        self.assertEqual(second.access_count, 1)
        self.xq.DestroyRealTimeTrace(self.target)
        self.assertEqual(self.trace.TaskList()[0], [WORKER, -1, "worker"])
        self.xq.DestroyRealTimeTrace(self.target)
        for call in (self.trace.TaskList, second.GetTraceSettings):
            with self.assertRaises(XQscript.Error) as raised:
                call()
            self.assertEqual(message_of(raised.exception),
                             "The real time trace object has been destroyed.")


if __name__ == "__main__":
    unittest.main()
