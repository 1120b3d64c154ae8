"""Real-time trace of the chain model's Korva 2.1 core from python3 with the deliverable module:
the scenario program writes a raw trace file and prints, as JSON, the history model of it (per
hardware thread its packets, context events and thread table, and the performance-counter
samples); the script's trace object loads the file and its task list, task switches, samples
and counters equal what the JSON gives by the trace object's own rules. The event history's cache directory beside the raw file is read back with
os.stat and struct: reused on a second load, rebuilt once the raw file is newer."""
import bisect
import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_korva_chain_breakpoint_test import KorvaProgramBoard
from xq_sim_fixture import message_of

SCENARIO_PROGRAM = os.environ.get("XQ_KORVA_TRACE_SCENARIO", "")
SCENARIOS = ["ulvix", "linux", "interleaved", "counters"]
PACKET_INDEX_METRIC = 8
RESOLUTION = 16
COUNTER_NAMES = ["Timer", "Performance Counter 0", "Performance Counter 1", "Issues",
                 "Issues Thread 0", "Issues Thread 1", "Issues Thread 2", "Issues Thread 3",
                 "Event Packet Index"]
# Operating system kinds of a thread: tasks with identifiers (0 the idle task), processes.
OS_WITH_IDLE_TASK = 1
OS_WITH_PROCESSES = 2
# The packet list's file: an 8-byte header {version 3, time stamp}, then 24-byte packets
# {header, tag, flags, pc, data low, data high, sample, index}.
PACKET_LIST_HEADER = struct.Struct("<II")
PACKET = struct.Struct("<HBBIIIII")
PACKET_LIST_VERSION = 3
# The counter files: bases of eight 64-bit counters, deltas of eight 32-bit ones, and the base
# index {first delta, base}, each after an 8-byte header {version 2, time stamp}.
COUNTER_FILES = (("perf_counters_bases", struct.Struct("<8Q")),
                 ("perf_counters_deltas", struct.Struct("<8I")),
                 ("perf_counters_baseixs", struct.Struct("<2I")))
COUNTER_LIST_VERSION = 2
# Rewritten by every load, reused or not.
SETTINGS_FILE = "processing_settings.txt"


def scenario(name, raw):
    """Runs the scenario program: the raw file and its header written, the model returned."""
    done = subprocess.run([SCENARIO_PROGRAM, name, raw], capture_output=True, text=True,
                          env=program_environment())
    if done.returncode != 0:
        raise AssertionError("%s %s failed (%d): %s" % (SCENARIO_PROGRAM, name, done.returncode,
                                                        done.stderr))
    return json.loads(done.stdout)


def signed32(value):
    return value - (1 << 32) if value & 0x80000000 else value


def task_name(entry, os_kind):
    if entry["name"]:
        return entry["name"]
    if os_kind == OS_WITH_IDLE_TASK:
        return "Idle Task" if entry["handle"] == 0 else "Task 0x%08x" % entry["handle"]
    if os_kind == OS_WITH_PROCESSES:
        return "<pid %d>" % signed32(entry["handle"])
    return "Task 0x%08x" % entry["handle"]


def is_task_switch(word):
    return word >> 28 == 2 and (word >> 19) & 0x1FF in (1, 6)


def sample_value(thread, sample):
    """Metric 8 of a sample: its packet's index; a sample past the thread's reads 0."""
    packets = thread["packets"]
    return packets[sample]["index"] if sample < len(packets) else 0


def expected_task_list(model):
    rows = []
    for thread in model["threads"]:
        if not thread["entries"]:
            rows.append([thread["number"], 0, "Thread %d" % thread["number"]])
        for i, entry in enumerate(thread["entries"]):
            rows.append([thread["number"], i, task_name(entry, thread["os_kind"])])
    return rows


def expected_activity(model, start, end):
    rows = []
    for thread in model["threads"]:
        for k, context in enumerate(thread["contexts"]):
            value = sample_value(thread, context["first_packet"])
            if is_task_switch(context["event_word"]) and start <= value < end:
                rows.append([thread["number"], signed32(context["thread_entry"]), k, value])
    return rows


def expected_samples(thread, record, start, end):
    contexts = thread["contexts"]
    first, last = ((contexts[record]["first_packet"], contexts[record]["end_packet"])
                   if record < len(contexts) else (0, 0))
    if first < last and sample_value(thread, last - 1) < start:
        return []
    rows = []
    for s in range(first, last):
        value = sample_value(thread, s)
        if value >= end:
            break
        if value >= start:
            rows.append([value, s])
    return rows


def bucket_boundary(start, end, i, buckets):
    return start if buckets == 0 else start + (end - start) * i // buckets


def counters_at(model, metric, value):
    """The counter query by its rule: metric 8 the sample of the packet numbered value (sample 0
    when there is none); a counter the first sample that reaches the value when it equals it,
    else the one before it, the last sample when none reaches it."""
    samples = model["samples"]
    if metric == PACKET_INDEX_METRIC:
        found = 0
        for thread in model["threads"]:
            for packet in thread["packets"]:
                if packet["index"] == value:
                    found = packet["sample"]
        return samples[found]
    for k, sample in enumerate(samples):
        if sample[metric] >= value:
            return samples[k - 1] if sample[metric] > value and k else sample
    return samples[-1]


def packet_value(model, packet, metric):
    if metric == PACKET_INDEX_METRIC:
        return packet["index"]
    return model["samples"][packet["sample"]][metric]


def expected_cached_samples(model, thread, metric, start, end, resolution):
    """The samples a view shows of the thread, by a scan of every packet: per column the window
    of the packets whose value lies in it, and in it the first sample of each task the task
    records give, as the trace object walks them."""
    values = [packet_value(model, packet, metric) for packet in thread["packets"]]
    contexts = thread["contexts"]
    records = len(contexts)
    current, following, task = 0, 1, 0
    rows = []
    lower = start
    for i in range(resolution):
        upper = bucket_boundary(start, end, i + 1, resolution)
        first = bisect.bisect_left(values, lower)
        last = max(first, bisect.bisect_left(values, upper))
        tasks = set()
        u = first
        while u < last:
            found = False
            while current < records:
                if u < contexts[current]["first_packet"]:
                    break
                if u < contexts[current]["end_packet"]:
                    task = (signed32(contexts[following]["thread_entry"])
                            if following < records else 0)
                    found = True
                    break
                current = following
                following += 1
                if current >= records:
                    task = 0
            if task not in tasks:
                tasks.add(task)
                rows.append([values[u], task, thread["packets"][u]["event_type"], u, i])
            if not found:
                break
            u = contexts[current]["end_packet"]
        lower = upper
    return rows


def stored_samples(directory, stamp):
    """The samples the counter files hold: each delta added to the base its index entry names."""
    lists = {}
    for name, element in COUNTER_FILES:
        with open(os.path.join(directory, name), "rb") as listed:
            data = listed.read()
        assert PACKET_LIST_HEADER.unpack_from(data, 0) == (COUNTER_LIST_VERSION, stamp), name
        body = data[PACKET_LIST_HEADER.size:]
        assert len(body) % element.size == 0, name
        lists[name] = [element.unpack_from(body, at) for at in range(0, len(body), element.size)]
    index = sorted((first, base) for first, base in lists["perf_counters_baseixs"])
    samples = []
    for k, delta in enumerate(lists["perf_counters_deltas"]):
        base = [b for first, b in index if first <= k][-1]
        samples.append([b + d for b, d in zip(lists["perf_counters_bases"][base], delta)])
    return samples


def file_marks(directory):
    """Inode and modification time of every file of the directory but the settings."""
    marks = {}
    for name in sorted(os.listdir(directory)):
        if name != SETTINGS_FILE:
            st = os.stat(os.path.join(directory, name))
            marks[name] = (st.st_ino, st.st_mtime_ns)
    return marks


def read_text(path):
    with open(path) as text:
        return text.read()


class XQKorvaChainTraceTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(SCENARIO_PROGRAM and os.access(SCENARIO_PROGRAM, os.X_OK),
                        "XQ_KORVA_TRACE_SCENARIO names no program: %r" % SCENARIO_PROGRAM)
        self.scratch = tempfile.mkdtemp(prefix="xq_korva_trace_")
        self.board = KorvaProgramBoard().start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.assertTrue(self.xq.AddTarget(self.board.identifier),
                        self.xq.GetScanTargetLog(self.board.identifier))
        self.trace = self.xq.CreateRealTimeTrace()

    def tearDown(self):
        try:
            self.xq.Disconnect()
        finally:
            self.board.stop()
            shutil.rmtree(self.scratch)

    def load(self, name):
        raw = os.path.join(self.scratch, name + ".raw")
        model = scenario(name, raw)
        self.assertEqual(self.trace.LoadAndProcessEventData(raw), "")
        self.trace.SetTraceSettings(PACKET_INDEX_METRIC, RESOLUTION)
        return raw, model

    def check_trace(self, model):
        maximum = model["packet_count"]
        settings = self.trace.GetTraceSettings()
        tasks = sum(len(thread["entries"]) for thread in model["threads"])
        self.assertEqual(settings[:4], [PACKET_INDEX_METRIC, maximum, tasks, RESOLUTION])
        last = model["samples"][-1]
        self.assertEqual(settings[4], [[m, COUNTER_NAMES[m], last[m]] for m in range(8)]
                         + [[8, COUNTER_NAMES[8], maximum]])
        points = [bucket_boundary(0, maximum, i, RESOLUTION) for i in range(1, RESOLUTION + 1)]
        self.assertEqual(self.trace.PerformanceCounters(0, maximum),
                         [[p] + counters_at(model, PACKET_INDEX_METRIC, p) for p in points])
        self.assertEqual(self.trace.TaskList(), expected_task_list(model))
        self.assertEqual(self.trace.TaskActivity(0, maximum),
                         expected_activity(model, 0, maximum))
        third = maximum // 3
        self.assertEqual(self.trace.TaskActivity(third, 2 * third),
                         expected_activity(model, third, 2 * third))
        for t, thread in enumerate(model["threads"]):
            for record in range(len(thread["contexts"]) + 1):
                for start, end in ((0, maximum), (third, 2 * third), (maximum, maximum)):
                    with self.subTest(thread=t, record=record, start=start, end=end):
                        self.assertEqual(self.trace.Samples(t, record, start, end),
                                         expected_samples(thread, record, start, end))

    def test_every_scenario_reads_as_its_model(self):
        for name in SCENARIOS:
            with self.subTest(scenario=name):
                _, model = self.load(name)
                self.assertTrue(any(thread["contexts"] for thread in model["threads"]))
                self.check_trace(model)

    def test_the_cache_is_reused_until_the_raw_file_is_newer(self):
        raw, model = self.load("ulvix")
        directory = raw[:-len(".raw")]
        index = os.path.join(directory, "file_info.txt")
        before = file_marks(directory)
        built = read_text(index)
        self.assertIn("file_info.txt", before)
        self.assertEqual(self.trace.LoadAndProcessEventData(raw), "")
        self.assertEqual(file_marks(directory), before)
        self.check_trace(model)
        # A raw file a minute newer: the history is built again, its index names the new time.
        st = os.stat(raw)
        newer = max(st.st_mtime, st.st_ctime) + 60
        os.utime(raw, (st.st_atime, newer))
        self.assertEqual(self.trace.LoadAndProcessEventData(raw), "")
        rebuilt = read_text(index)
        self.assertNotEqual(rebuilt, built)
        stamp = int(max(os.stat(raw).st_mtime, os.stat(raw).st_ctime))
        self.assertEqual(rebuilt.split("\n")[1], str(stamp))
        self.assertNotEqual(file_marks(directory)["file_info.txt"], before["file_info.txt"])
        self.check_trace(model)

    def test_the_packet_lists_hold_the_model_s_packets(self):
        raw, model = self.load("interleaved")
        directory = raw[:-len(".raw")]
        st = os.stat(raw)
        # A list's header holds the raw file's time stamp in a 32-bit field (the format's width:
        # its low 32 bits), so the oracle's time is taken to that width; today's times fit it.
        stamp = int(max(st.st_mtime, st.st_ctime)) & 0xFFFFFFFF
        for thread in model["threads"]:
            with self.subTest(thread=thread["number"]):
                with open(os.path.join(directory, "event_packets%d" % thread["number"]),
                          "rb") as listed:
                    data = listed.read()
                self.assertEqual(PACKET_LIST_HEADER.unpack_from(data, 0),
                                 (PACKET_LIST_VERSION, stamp))
                body = data[PACKET_LIST_HEADER.size:]
                self.assertEqual(len(body), PACKET.size * len(thread["packets"]))
                packets = [PACKET.unpack_from(body, offset)
                           for offset in range(0, len(body), PACKET.size)]
                self.assertEqual([(p[7], p[3], p[6]) for p in packets],
                                 [(p["index"], p["pc"], p["sample"]) for p in thread["packets"]])

    def test_the_counters_equal_the_encoder_s(self):
        raw, model = self.load("counters")
        st = os.stat(raw)
        stamp = int(max(st.st_mtime, st.st_ctime)) & 0xFFFFFFFF
        self.assertEqual(stored_samples(raw[:-len(".raw")], stamp), model["samples"])
        # The timer ran past 2^32: the later samples count from a base of their own.
        self.assertGreater(model["samples"][-1][0], 1 << 32)
        for metric in range(8):
            with self.subTest(metric=metric):
                self.trace.SetTraceSettings(metric, RESOLUTION)
                total = model["samples"][-1][metric]
                self.assertEqual(self.trace.GetTraceSettings()[:2], [metric, total])
                for start, end in ((0, total), (total // 3, total // 2), (total, total)):
                    points = [bucket_boundary(start, end, i, RESOLUTION)
                              for i in range(1, RESOLUTION + 1)] if end != start else []
                    self.assertEqual(self.trace.PerformanceCounters(start, end),
                                     [[p] + counters_at(model, metric, p) for p in points])

    def test_cached_samples_equal_a_scan_of_the_packets(self):
        choose = random.Random(131)
        for name in ("counters", "interleaved"):
            _, model = self.load(name)
            for metric in (PACKET_INDEX_METRIC, 0, 3):
                total = (model["packet_count"] if metric == PACKET_INDEX_METRIC
                         else model["samples"][-1][metric])
                for resolution in (16, 150, 1000):
                    self.trace.SetTraceSettings(metric, resolution)
                    # The whole trace, then zooms into random ranges of it.
                    ranges = [(0, total)]
                    for _ in range(6):
                        a, b = sorted(choose.randint(0, total) for _ in range(2))
                        ranges.append((a, b))
                        width = max(1, total // choose.choice((10, 1000, 100000)))
                        c = choose.randint(0, max(0, total - width))
                        ranges.append((c, c + width))
                    for t, thread in enumerate(model["threads"]):
                        for start, end in ranges:
                            with self.subTest(scenario=name, metric=metric,
                                              resolution=resolution, thread=t, start=start,
                                              end=end):
                                samples, buckets = self.trace.CachedSamples(t, start, end)
                                self.assertEqual(len(buckets), resolution)
                                self.assertEqual(samples, expected_cached_samples(
                                    model, thread, metric, start, end, resolution))

    def test_a_missing_file_gives_its_message(self):
        missing = os.path.join(self.scratch, "missing.raw")
        self.assertEqual(self.trace.LoadAndProcessEventData(missing),
                         "failed to load event data '%s'" % missing)
        self.assertEqual(os.listdir(self.scratch), [])
        self.assertEqual(self.trace.TaskList(), [])

    def test_a_failed_build_raises_its_text(self):
        empty = os.path.join(self.scratch, "empty.raw")
        open(empty, "wb").close()
        with self.assertRaises(XQscript.Error) as raised:
            self.trace.LoadAndProcessEventData(empty)
        self.assertEqual(message_of(raised.exception), "No samples where found to be processed")
        self.assertEqual(self.trace.TaskList(), [])


if __name__ == "__main__":
    unittest.main()
