"""Real-time trace of a Korva core from python3 with the deliverable module, through a probe that
captures trace: the fake UDP probe with its trace model (a ZA-redad probe with the trace commands
and a buffer of its own, or a Vrell probe, told by a command word in core memory to stream the
core's trace into channel 4) and a Zib core of four threads in its detection table.

The probe answers on the management port 59 of this host, so the test runs in network and mount
namespaces of its own (it starts itself again inside them), with a fresh /var/tmp and /dev/shm,
where the probe connection keeps its host-wide state.

What the core emits is a scenario of the Korva trace encoder (testing/korva_trace), and every
effect is read back from the probe model's own state (its settings words as written, its command
words, its dumps and UDP packets, the threads' context blocks) and from the files: the raw file
against the encoder's bytes, the header against the trace registers written through the threads
and the counter words preset on the probe, the text dump against the independent row printer of
the same folder, and the event history of a captured file against the scenario's history model."""
import contextlib
import json
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

INSIDE = "XQ_KORVA_TRACE_PROBE_NAMESPACE"
if os.environ.get(INSIDE) != "1":
    os.environ[INSIDE] = "1"
    # The system's tools run without the sanitizers that a sanitized run preloads.
    script = ("env -u LD_PRELOAD ip link set lo up && "
              "env -u LD_PRELOAD mount -t tmpfs tmpfs /var/tmp && "
              "env -u LD_PRELOAD mount -t tmpfs tmpfs /dev/shm && exec \"$0\" \"$@\"")
    os.execvp("unshare", ["unshare", "--net", "--mount", "sh", "-c", script,
                          sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import XQscript  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_korva_chain_trace_test import expected_activity, expected_task_list  # noqa: E402
from xq_sim_fixture import LoadMessages, build_directory, message_of  # noqa: E402

PROBE_PROGRAM = os.path.join(build_directory(), "testing", "fake_udp_probe", "fake_udp_probe")
SCENARIO_PROGRAM = os.path.join(build_directory(), "testing", "korva_trace",
                                "korva_trace_scenario")
IDENTIFIER = {"za-redad": "ZA-redad 42", "vrell": "Vrell 1"}
SHOWN = {"za-redad": "ZA-redad 00042", "vrell": "Vrell 00001"}
CONNECTION = {"search-location": "127.0.0.1"}
# The core's counter words (little-endian words of core memory) and the values the probe starts
# them with: performance counters 0 and 1, the inner-core and channel counters of a Korva 2 core.
COUNTERS = [("PERF_CNT_0", 0x0480FFE0, 0x30000123), ("PERF_CNT_1", 0x0480FFE8, 0x80000456),
            ("PERF_ICORE_0", 0x0480FFD0, 0x00000789), ("PERF_ICORE_1", 0x0480FFD8, 0x0000ABCD),
            ("PERF_CHANNEL_0", 0x04830150, 0x11110000), ("PERF_CHANNEL_1", 0x04830158, 0x22220000)]
VALUE = {name: value for name, _, value in COUNTERS}
# The data bytes of each UDP packet of a dump: the probe's own last settings word.
PACKET_SIZE = 64
WRITE_TRACE_CONFIG = 0x41
VRELL_START, VRELL_STOP = 0xDEBDAB20, 0xDEBDAB21
# Source and destination modes of RTTStartCollection: the JTAG channel, the probe's buffer.
CHANNEL_MODE, BUFFER_MODE = 1, 2
# The trace object's metric of a sample's packet index.
PACKET_INDEX_METRIC = 8
# The context mode of a Korva thread's trace registers.
TRACE_CONTEXT = 12


def scenario(name, folder):
    """The scenario's raw bytes, written by the encoder into the folder."""
    path = os.path.join(folder, name + ".raw")
    subprocess.run([SCENARIO_PROGRAM, name, path], check=True, stdout=subprocess.DEVNULL,
                   env=program_environment())
    with open(path, "rb") as f:
        return f.read()


def scenario_model(name, folder):
    """The scenario's raw bytes and the history model of them, as the encoder's program prints
    it."""
    path = os.path.join(folder, name + ".raw")
    done = subprocess.run([SCENARIO_PROGRAM, name, path], check=True, capture_output=True,
                          text=True, env=program_environment())
    return read(path), json.loads(done.stdout)


def dump_printer():
    """dump(data, header): the text dump of raw bytes as the independent printer writes it."""
    source = subprocess.run([SCENARIO_PROGRAM, "--dump-printer"], check=True,
                            capture_output=True, text=True, env=program_environment()).stdout
    names = {}
    exec(compile(source, "korva_dump_rows", "exec"), names)
    return names["dump"]


DUMP = dump_printer()


def preset(thread, register):
    """The value a test writes into a trace register of a hardware thread."""
    return 0xC0DE0000 | thread << 8 | {"TTEXEC": 0x11, "TTCTRL": 0x22, "GTEXEC": 0x55}[register]


def expected_header(registers):
    """The header of the Zib core: the trace registers by hardware thread as the core holds
    them (None: all 0, as a core whose trace registers cannot be read gives them), the counter
    words as the probe holds them."""
    def value(thread, register):
        return 0 if registers is None else registers[thread, register]
    lines = ["VERSION_NO = 0x00010000", "GTEXEC     = 0x%08x" % value(0, "GTEXEC")]
    for n in (0, 1):
        lines += ["PERF_CNT_%d = 0x%08x" % (n, VALUE["PERF_CNT_%d" % n]),
                  "PERF_ICORE_%d = 0x%08x" % (n, VALUE["PERF_ICORE_%d" % n]),
                  "PERF_CHANNEL_%d = 0x%08x" % (n, VALUE["PERF_CHANNEL_%d" % n])]
    lines += ["TTCTRL_T0  = 0x%08x" % value(0, "TTCTRL"),
              "TTEXEC_T0  = 0x%08x" % value(0, "TTEXEC")]
    for t in (1, 2, 3):
        lines += ["TTCTRL_T%d\t= 0x%08x" % (t, value(t, "TTCTRL")),
                  "TTEXEC_T%d\t= 0x%08x" % (t, value(t, "TTEXEC"))]
    return "".join(line + "\n" for line in lines)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TraceProbe:
    """The fake UDP probe program with its trace model; its control lines answer from the
    model's state."""

    def __init__(self, kind, source_file, *options):
        command = [PROBE_PROGRAM, "--address", "127.0.0.1", "--port", "59", "--session",
                   "--board", "0x100f:z", "--xq-mode", "1", "--trace-probe", kind,
                   "--trace-source", source_file, "--trace-packet-size", str(PACKET_SIZE)]
        for _, address, value in COUNTERS:
            command += ["--trace-word", "0x%x=0x%x" % (address, value)]
        self.process = subprocess.Popen(command + list(options), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True,
                                        env=program_environment())
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.lines.get(timeout=60)
        if not first.startswith("ready "):
            raise RuntimeError("the probe did not start: %r" % first)

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def control(self, line):
        """The model's lines that answer a control line."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        told = []
        while True:
            got = self.lines.get(timeout=60)
            if got is None or got == "error " + line:
                raise RuntimeError("control line %r: %r" % (line, got))
            if got == "ok " + line:
                return told
            # Lines of the datagrams the probe handled meanwhile are not the answer.
            if not got.startswith(("answered ", "ignored ", "session ")):
                told.append(got)

    def state(self):
        """The state lines by their first word, each a list of its number lists."""
        state = {}
        for line in self.control("trace state"):
            words = line.split()[1:]
            state.setdefault(words[0], []).append([int(w) for w in words[1:]])
        return state

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()


class KorvaTraceProbeTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="xq_korva_trace_probe_")
        os.environ["ZELKIN_USER_CONFIG"] = os.path.join(self.folder, "settings")
        os.makedirs(os.environ["ZELKIN_USER_CONFIG"])
        self.probes = []
        self.xq = None

    def tearDown(self):
        if self.xq is not None:
            self.xq.Disconnect()
        for probe in self.probes:
            probe.stop()
        shutil.rmtree(self.folder)

    def fast_transfer(self, value):
        """The per-user "FastTransfer" of the "Profiler" settings (the INI file of that topic in
        the user's settings folder); None leaves it out."""
        with open(os.path.join(os.environ["ZELKIN_USER_CONFIG"], "profiler_config"), "w") as f:
            if value is not None:
                f.write("FastTransfer=%d\n" % value)

    @contextlib.contextmanager
    def session(self, kind, source, *options):
        """A connection for one case: it ends, and its probe with it, whatever the case did."""
        try:
            yield self.connect(kind, source, *options)
        finally:
            if self.xq is not None:
                self.xq.Disconnect()
                self.xq = None
            while self.probes:
                self.probes.pop().stop()

    def connect(self, kind, source, *options):
        """The probe emitting the source, and XQ connected to its Zib core's first thread."""
        source_file = os.path.join(self.folder, "source.raw")
        with open(source_file, "wb") as f:
            f.write(source)
        probe = TraceProbe(kind, source_file, *options)
        self.probes.append(probe)
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        targets = self.xq.AddTarget(IDENTIFIER[kind], CONNECTION)
        self.assertEqual(targets, ["%s s0c0t%d" % (SHOWN[kind], t) for t in range(4)],
                         self.xq.GetScanTargetLog(IDENTIFIER[kind]))
        self.assertEqual(self.xq.GetCurrentTarget(), targets[0])
        return probe

    def preset_trace_registers(self, probe):
        """Writes the trace registers of every hardware thread through that thread's target, each
        read back from the probe's own context block of the thread (the trace context, five
        little-endian words: TTEXEC, TTCTRL, TTMARK, TTREC, GTEXEC); what the header shows."""
        targets = self.xq.GetAllTargets()
        self.xq.StopAllTargets()
        registers = {}
        for t, target in enumerate(targets):
            self.xq.SelectTarget(target)
            for register in ("TTEXEC", "TTCTRL", "GTEXEC"):
                self.assertTrue(self.xq.WriteRegister(register, preset(t, register)))
                registers[t, register] = preset(t, register)
            block = probe.control("context 0 %d %d" % (1 << t, TRACE_CONTEXT))
            self.assertEqual(block, ["context " + struct.pack(
                "<5I", preset(t, "TTEXEC"), preset(t, "TTCTRL"), 0, 0,
                preset(t, "GTEXEC")).hex()])
        self.xq.SelectTarget(targets[0])
        return registers

    def capture_through_channel(self, source):
        """A collection into the raw file over channel 4, until the collector has all of it."""
        raw = os.path.join(self.folder, "out", "channel.raw")
        processed = os.path.join(self.folder, "out", "channel.txt")
        self.xq.RTTStartCollection(raw, processed, False, CHANNEL_MODE)
        deadline = time.monotonic() + 60
        while self.xq.RTTGetProgress() < len(source) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(self.xq.RTTGetProgress(), len(source))
        self.xq.RTTStopCollection()
        return raw, processed

    def assert_dump(self, processed, raw, header):
        """The text dump: the printer's rows of the raw file after the header. Its first line
        names the day the dump was written: today, or yesterday for a dump written just before
        midnight."""
        lines = read(processed).decode().split("\n", 1)
        expected = DUMP(read(raw), "".join("# " + line + "\n"
                                           for line in header.splitlines())).split("\n", 1)
        self.assertEqual(lines[1], expected[1])
        days = {time.strftime("%A, %B %d, %Y", time.localtime(time.time() - back))
                for back in (0, 3600)}
        self.assertIn(lines[0], {"# Korva Real Time data : " + day for day in days})

    def test_channel_capture_writes_the_cores_bytes_header_and_dump(self):
        for kind in ("za-redad", "vrell"):
            source = scenario("capture", self.folder)
            with self.subTest(probe=kind), \
                    self.session(kind, source, "--trace-stream-step", "256") as probe:
                # A Vrell probe's core reaches its trace registers through its register port,
                # which this probe's core memory does not serve: they read 0.
                registers = self.preset_trace_registers(probe) if kind == "za-redad" else None
                raw, processed = self.capture_through_channel(source)
                state = probe.state()
                # The collector undid the channel's exchange: the raw file is what the core emitted.
                self.assertEqual(read(raw), source)
                self.assertEqual(state["channel"], [[0, len(source)]])
                self.assertEqual(state["streaming"], [[0, 0]])
                if kind == "za-redad":
                    # The setup's words, the stream's start (run and enable) and its stop, each
                    # for the channel (destination 4); the probe keeps its packet size.
                    self.assertEqual(state["written"], [[0, 0, 4, 0, 0, PACKET_SIZE],
                                                        [1, 0, 4, 1, 0, 0], [0, 0, 4, 0, 0, 0]])
                    self.assertNotIn("command", state)
                else:
                    # A Vrell probe has no trace commands: the stream goes by command word.
                    self.assertNotIn("written", state)
                    self.assertEqual(state["command"], [[VRELL_START], [VRELL_STOP]])
                self.assertNotIn("dump", state)
                header = expected_header(registers)
                self.assertEqual(read(raw + ".hdr").decode(), header)
                self.assert_dump(processed, raw, header)

    def test_the_event_history_reads_a_captured_file(self):
        source, model = scenario_model("ulvix", self.folder)
        with self.session("za-redad", source, "--trace-stream-step", "100"):
            raw, _ = self.capture_through_channel(source)
            self.assertEqual(read(raw), source)
            trace = self.xq.CreateRealTimeTrace()
            self.assertEqual(trace.LoadAndProcessEventData(raw), "")
            trace.SetTraceSettings(PACKET_INDEX_METRIC, 16)
            maximum = model["packet_count"]
            self.assertEqual(trace.GetTraceSettings()[:2], [PACKET_INDEX_METRIC, maximum])
            self.assertEqual(trace.TaskList(), expected_task_list(model))
            self.assertEqual(trace.TaskActivity(0, maximum), expected_activity(model, 0, maximum))
            self.xq.DestroyRealTimeTrace(self.xq.GetCurrentTarget())

    def test_buffer_capture_downloads_over_udp_or_the_channel(self):
        source = scenario("capture", self.folder)
        udp_message = "Attempting to download data using UDP..."
        fall_back = "UDP transfer failed, falling back to channels..."
        cases = [
            # No setting, or 0: the channel only, and no UDP message.
            (None, [], [], False, True, []),
            (0, [], [], False, True, []),
            # UDP: the packets left out are fetched again, a repeated one is ignored.
            (1, ["--trace-drop", "1", "--trace-drop", "5", "--trace-repeat", "2"], [1, 5], True,
             False, [udp_message]),
            # A UDP path that brings nothing: the download falls back to the channel, from the
            # start of the raw file.
            (1, ["--trace-udp-fault", "silent"], [], False, True, [udp_message, fall_back]),
            # A packet left out whose fetch the probe refuses, and datagrams from an address that
            # is not the probe's: the same fall-back.
            (1, ["--trace-udp-fault", "refetch-error", "--trace-drop", "3"], [3], True, True,
             [udp_message, fall_back]),
            (1, ["--trace-udp-fault", "foreign-sender"], [], True, True, [udp_message, fall_back]),
        ]
        for fast, options, refetched, sent, channel, messages in cases:
            self.fast_transfer(fast)
            with self.subTest(fast=fast, options=options), \
                    self.session("za-redad", source, *options) as probe:
                registers = self.preset_trace_registers(probe)
                raw = os.path.join(self.folder, "buffer.raw")
                processed = os.path.join(self.folder, "buffer.txt")
                for stale in (raw, raw + ".hdr", processed):
                    if os.path.exists(stale):
                        os.remove(stale)
                self.xq.RTTStartCollection(raw, processed, False, BUFFER_MODE)
                self.assertEqual(probe.state()["buffer"], [[2, len(source)]])
                progress = LoadMessages()
                self.xq.RTTStopCollection(progress)
                state = probe.state()
                self.assertEqual(state["buffer"], [[3, len(source)]])
                self.assertEqual(read(raw), source)
                self.assertEqual(state.get("refetched", []), [[n] for n in refetched])
                self.assertEqual(state["packets"][0][0] > 0, sent, state["packets"])
                self.assertEqual([d for d in state["dump"] if d[0] == 4],
                                 [[4, 0, len(source)]] if channel else [])
                self.assertEqual([m for m in progress.messages if m in (udp_message, fall_back)],
                                 messages)
                header = expected_header(registers)
                self.assertEqual(read(raw + ".hdr").decode(), header)
                # A download's dump has no header lines.
                self.assert_dump(processed, raw, "")

                # The last 512 bytes of the buffer, without a dump.
                part = os.path.join(self.folder, "part.raw")
                self.xq.RTTDownloadData(part, "", 512)
                self.assertEqual(read(part), source[-512:])
                self.assertEqual(read(part + ".hdr").decode(), header)
                self.assertEqual(probe.state()["buffer"], [[3, len(source)]])

    def test_a_damaged_trace_ends_its_dump_with_the_failure_line(self):
        head = scenario("capture", self.folder)
        damaged = head + b"\x00\xc1" + head
        damaged = damaged[:len(damaged) & ~15]
        with self.session("za-redad", damaged):
            self.capture_damaged(damaged)

    def capture_damaged(self, damaged):
        raw = os.path.join(self.folder, "damaged.raw")
        processed = os.path.join(self.folder, "damaged.txt")
        self.xq.RTTStartCollection(raw, processed, False, BUFFER_MODE)
        self.xq.RTTStopCollection()
        self.assertEqual(read(raw), damaged)
        failure = ("|\nDumpTraceData: Fatal Failure Unknown trace Entry encountered. "
                   "Packet header = 0x0000c100\n")
        self.assertTrue(read(processed).decode().endswith(failure))

    def test_refusals_are_profiler_errors(self):
        source = scenario("capture", self.folder)
        cases = [
            # No raw file for a channel capture.
            ("za-redad", [], lambda xq: xq.RTTStartCollection("", "", False, CHANNEL_MODE),
             "No file name given for captured raw trace data"),
            # The probe keeps settings that name no source and destination of the core.
            ("za-redad", ["--trace-fail", str(WRITE_TRACE_CONFIG)],
             lambda xq: xq.RTTStartCollection(os.path.join(self.folder, "r.raw"), "", False,
                                              CHANNEL_MODE),
             "Invalid profiler source and destination settings"),
            # Nothing captured yet.
            ("za-redad", [], lambda xq: xq.RTTDownloadData(os.path.join(self.folder, "d.raw")),
             "Cannot download data as data collection is not complete"),
            # A Vrell probe has no buffer to download from.
            ("vrell", [], lambda xq: xq.RTTDownloadData(os.path.join(self.folder, "d.raw")),
             "Cannot download data as data collection is not complete"),
        ]
        for kind, options, call, text in cases:
            with self.subTest(probe=kind, refusal=text), \
                    self.session(kind, source, *options) as probe:
                with self.assertRaises(XQscript.ProfilerError) as raised:
                    call(self.xq)
                self.assertEqual(message_of(raised.exception), text)
                state = probe.state()
                # Nothing started: no stream, no capture, no dump.
                self.assertEqual(state["buffer"], [[0, 0]])
                self.assertEqual(state["streaming"], [[0, 0]])
                self.assertNotIn("dump", state)
                self.assertNotIn("command", state)
                self.assertFalse(os.path.exists(os.path.join(self.folder, "d.raw")))


if __name__ == "__main__":
    unittest.main()
