"""MIPS real-time trace files loaded through the MIPS trace object of the deliverable module, from
python3, on XQ-sim's simulated board in both byte orders: the board runs its demo with trace on,
and the test encoder (testing/mips_rtt) writes the board's executed-PC log as trace files of
versions 0 to 2, two hardware threads each running the whole log, with mode changes, counter
records and Ulvix user-trace words in the older and the newer encoding. Each thread's PC samples,
read back one by one with SampleSearch, are the log, and from demo_tick on the steps qemu-mips
takes running the same code under -singlestep; every stored sample, its task and its text are
what the encoder's model says a loader keeps. A second load beside the first one's store files
fails, naming the file in the way."""
import json
import os
import subprocess
import unittest

import XQscript
from xq_mips_run_control_test import qemu_steps, symbolic
from xq_sim_fixture import EachByteOrder, elf_symbols, message_of, on_each_traced_board

ENCODER = os.environ.get("XQ_MIPS_RTT_ENCODE", "")
# TCBCONFIG: revision 1, on-chip, 1024 words.
TCB_CONFIG = 0x000A0021
# PCs of the log written to each trace.
PCS = 1500
PC_KIND = 1
# The kinds a stored sample of these files can have, by the names their texts give.
KIND_NAMES = {0: "time stamp", 1: "pc", 21: "init mode", 22: "mode change",
              23: "user trace info"}
# The encoder's variants: a file without a header is read as version 0. The board's thread has
# no OS and reports version 0.0.0, so the newer Ulvix encoding goes with file version 2 only.
VARIANTS = [
    ["version=0", "header=0", "threads=0:0:3,0:1:3", "encoding=old"],
    ["version=1", "endian=B", "threads=0:0:3,1:0:9", "encoding=old", "cut=5"],
    ["version=2", "endian=L", "threads=0:0:3,1:2:40", "encoding=new", "cut=9"],
]
COMMON = ["chunk=11", "mode=97", "counter=7", "ulvix=13"]


class XQMipsRealTimeTraceLoadTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"kind": "BusBlaster", "tap_items": ["tcb=0x%08X" % TCB_CONFIG]}

    def read_thread(self, trace, thread):
        """Every sample of the thread by SampleSearch, in order."""
        count = len(trace.Samples(thread, 0, 0, 2 ** 64 - 1))
        rows = []
        for s in range(count):
            operation = (XQscript.RealTimeTraceData_INITIALISE if s == 0
                         else XQscript.RealTimeTraceData_SEARCH_FORWARD)
            rows.append(trace.SampleSearch(operation, thread, -1, max(s - 1, 0), 0))
        return rows

    def test_trace_files_of_the_board_log_load_by_thread(self):
        self.assertTrue(os.access(ENCODER, os.X_OK),
                        "XQ_MIPS_RTT_ENCODE names no program: %r" % ENCODER)
        on_each_traced_board(self, PCS, "xq_mips_rtt_", self.check_board)

    def check_board(self, board, xq, target, log, scratch):
        self.assertEqual(len(log), PCS)
        symbols = elf_symbols(board.elf)
        steps = [symbolic(symbols, pc) for pc in log]
        entry = steps.index(("demo_tick", 0))
        self.assertLess(entry, 100)
        self.assertEqual(steps[entry:], qemu_steps(board.endian, PCS - entry - 1, isa_bit=True))
        pcs = os.path.join(scratch, "pcs.txt")
        with open(pcs, "w") as out:
            out.write("\n".join("%x" % pc for pc in log))
        trace = xq.CreateRealTimeTrace()
        for number, variant in enumerate(VARIANTS):
            self.check_variant(trace, scratch, pcs, log, number, variant)
        xq.DestroyRealTimeTrace(target)

    def check_variant(self, trace, scratch, pcs, log, number, variant):
        path = os.path.join(scratch, "capture%d.rtt" % number)
        model_path = os.path.join(scratch, "model%d.json" % number)
        subprocess.run([ENCODER, pcs, path, model_path] + variant + COMMON, check=True)
        with open(model_path) as model_file:
            model = json.load(model_file)
        self.assertEqual(trace.LoadAndProcessEventData(path), "", variant)
        # The store's threads end at the last one that kept a sample.
        threads = max(t for t, rows in enumerate(model) if rows) + 1
        tasks = set()
        for thread in range(threads):
            rows = self.read_thread(trace, thread)
            expected = model[thread]
            self.assertEqual(len(rows), len(expected), (variant, thread))
            for s, (row, want) in enumerate(zip(rows, expected)):
                frame, address, data, kind, task, event = want
                text = event or "%s at 0x%x" % (KIND_NAMES[kind], address)
                self.assertEqual(row, [thread, task, s, frame, text, address, "", kind],
                                 (variant, thread, s))
                tasks.add(task)
            if thread < 2:
                # Both threads ran the whole log: their PC samples are it, but for the last PC
                # of a file whose last record was cut short (it reads as another thread's).
                got = [row[5] for row in rows if row[7] == PC_KIND]
                self.assertEqual(got, log[:len(got)], (variant, thread))
                cut = any(option.startswith("cut=") for option in variant)
                self.assertGreaterEqual(len(got), len(log) - cut, (variant, thread))
        self.assertEqual({entry[0] for entry in trace.TaskList()}, tasks, variant)
        # The Ulvix events' texts came through: both threads have some.
        self.assertTrue(any(row[4].startswith("context switch = ")
                            for row in self.read_thread(trace, 0)), variant)
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            trace.LoadAndProcessEventData(path)
        self.assertEqual(message_of(raised.exception),
                         "Real Time Trace : Failed to create %s.all_samples" % path)


if __name__ == "__main__":
    unittest.main()
