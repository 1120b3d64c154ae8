"""A free run of the board's demo with trace on, read from python3 with the deliverable module over
XQ-sim behind a BusBlaster, in both byte orders, the core's trace control block holding 1024
words: the 1000 words read are the newest the block kept, in order, as the board's executed-PC
log has them; from the first entry to demo_tick on they are the steps qemu-mips takes running
the same code built for Linux under -singlestep; and they come in two requests for the trace
memory, of 512 and 488 words, as a counting proxy between XQ and XQ-sim and XQ's transaction log
both show."""
import os
import re
import struct
import tempfile
import time
import unittest

import XQscript
from probe_exchanges import MARKS, CountedBoards
from xq_mips_run_control_test import qemu_steps, symbolic
from xq_sim_fixture import EachByteOrder, elf_symbols, halts

WORDS = 1000
# TCBCONFIG: revision 1, on-chip, size code 5: 8 KiB, 1024 words.
TCB_CONFIG = 0x000A0021
BUFFER_WORDS = 1024
# The access type of the trace memory in a read request.
TRACE_MEMORY = 0x20


def requests_between_marks(log, probe):
    """The name of each request to the probe (the kind it reports) that the transaction log holds
    between its last two marks, the exchanges of a probe setting that the read's caller makes
    before and after it (probe_exchanges.MARKS), and (memory type, element count, element size)
    of each read_memory request among them. A folded run of identical exchanges ("name ->
    repeated N times") stands for N more of the request before it."""
    line_of = re.compile(r"^\S+ \[%s [^\]]*\] (\w+)(?:\((.*)| -> repeated (\d+) times)"
                         % re.escape(probe))
    found = []
    for line in log.splitlines():
        match = line_of.match(line)
        if not match:
            continue
        if match.group(3) is not None:
            found.extend([found[-1]] * int(match.group(3)))
        elif match.group(2) is not None:
            found.append((match.group(1), match.group(2)))
    marks = [n for n, (name, _) in enumerate(found) if name in MARKS]
    if len(marks) < 2:
        raise AssertionError("the transaction log holds no marks around the read")
    between = found[marks[-2] + 1:marks[-1]]
    reads = []
    for name, fields in between:
        if name == "read_memory":
            values = dict(re.findall(r"(\w+)=([0-9a-f]+)", fields))
            reads.append((int(values["memory_type"], 16), int(values["element_count"], 16),
                          int(values["element_size"], 16)))
    return [name for name, _ in between], reads


class XQTraceAgainstQemuBoardTest(CountedBoards, EachByteOrder, unittest.TestCase):
    board_arguments = {"kind": "BusBlaster", "tap_items": ["tcb=0x%08X" % TCB_CONFIG]}

    def executed_log(self, board):
        """The board's executed-PC log of the core: the first sequence number and the PCs."""
        folder = tempfile.mkdtemp(prefix="xq_trace_qemu_")
        path = os.path.join(folder, "executed.log")
        try:
            board.control("executed 0 " + path)
            with open(path) as log:
                lines = log.read().split()
        finally:
            if os.path.exists(path):
                os.remove(path)
            os.rmdir(folder)
        self.assertEqual(lines[0], "first")
        return int(lines[1], 16), [int(pc, 16) & 0xFFFFFFFF for pc in lines[2:]]

    def traced_read(self, xq, board):
        """The words of ReadTrace(WORDS) as (sequence, pc), the exchanges the proxy saw and the
        read requests the transaction log holds."""
        level = xq.ReadXQSetting("log level")[0]
        xq.WriteXQSetting("log level", level)
        data = []
        names = self.exchanges(board, lambda: data.append(bytes(xq.ReadTrace(WORDS))))
        xq.WriteXQSetting("log level", level)
        # Through the proxy the probe reports the kind of the board's XQ-sim.
        logged, reads = requests_between_marks(xq.GetCommsDiagnosticLog(),
                                               self.proxies[board].identifier.split()[0])
        # The log's requests are those the proxy passed.
        self.assertEqual(logged, names)
        data = data[0]
        self.assertEqual(len(data), 8 * WORDS)
        words = []
        for k in range(WORDS):
            if board.endian == "big":
                # A big-endian core's words keep their halves in its order: the sequence first.
                sequence, pc = struct.unpack_from("<II", data, 8 * k)
            else:
                word = struct.unpack_from("<Q", data, 8 * k)[0]
                sequence, pc = word >> 32, word & 0xFFFFFFFF
            words.append((sequence, pc))
        return words, names, reads

    def test_a_free_run_reads_back_as_the_log_and_as_qemu_steps(self):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                xq = self.xq = XQscript.CreateXQ()
                xq.Disconnect()
                xq.EnableAllMemory(board.identifier)
                self.add_target(board)
                xq.Stop()
                tick = elf_symbols(board.elf)["demo_tick"][0]
                self.assertIsNone(xq.RunToAddress(tick))
                self.assertTrue(halts(xq))
                configuration = xq.GetTraceSupport().getTcbRev1()
                self.assertEqual(configuration.getTcbRev(), 1)
                configuration.setEnableTrace(True)
                xq.SetTraceConfig(configuration)
                xq.StartTrace()
                xq.Run()
                # Far more steps than the block holds: it keeps the newest 1024.
                deadline = time.monotonic() + 30
                while True:
                    first, log = self.executed_log(board)
                    if len(log) >= 4 * BUFFER_WORDS or time.monotonic() > deadline:
                        break
                    time.sleep(0.05)
                xq.Stop()
                self.assertTrue(halts(xq))
                xq.StopTrace()
                self.assertEqual(xq.NumTraceEntries(), BUFFER_WORDS)
                first, log = self.executed_log(board)
                self.assertGreater(len(log), BUFFER_WORDS)
                words, names, reads = self.traced_read(xq, board)
                # Two requests for the trace memory, 512 and 488 words of two four-byte elements,
                # each one exchange; the other reads are of the block's registers.
                self.assertEqual([(count, size) for kind, count, size in reads
                                  if kind == TRACE_MEMORY], [(1024, 4), (976, 4)])
                self.assertEqual(names.count("read_memory"), len(reads))
                self.assertEqual(names[-2:], ["read_memory", "read_memory"])
                sequences = [sequence for sequence, _ in words]
                pcs = [pc for _, pc in words]
                # The oldest word kept first, then each step in order.
                oldest = first + len(log) - BUFFER_WORDS
                self.assertEqual(sequences, list(range(oldest, oldest + WORDS)))
                self.assertEqual(pcs, log[oldest - first:oldest - first + WORDS])
                symbols = elf_symbols(board.elf)
                steps = [symbolic(symbols, pc) for pc in pcs]
                entry = steps.index(("demo_tick", 0))
                self.assertLess(entry, 100)
                self.assertEqual(steps[entry:], qemu_steps(board.endian, WORDS - entry - 1))
                xq.SetTraceConfig([0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0])
                xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
