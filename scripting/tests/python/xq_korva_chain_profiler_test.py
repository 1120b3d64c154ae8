"""The profiler target of the chain's Korva 2 cores from python3 with the deliverable module:
XQ-sim serves a Korva 2.1 or a Zib core with four general threads and its trace registers. The
thread lists the trace mechanism and answers that its core has the channel counters, so the
trace setup offers every counter register; XQ-sim keeps no trace settings of its own, so a start
of the collection fails and the core's trace registers, as the chain server shows them, stay as
they were given. The core's statistical profiler profiles no trace file: that is for MIPS cores,
and the profiler tells so and opens nothing."""
import unittest

import XQscript
from quv_chain_board import ChainServerBoard
from xq_sim_fixture import LoadMessages, message_of

# The second configuration word (bit 4 clear: the trace registers).
CONFIG2 = (0x04831020, 0x00001800)
KORVAC_ID = (0x04830000, 0x02010003)
CORE_ID = (0x04831000, 0x14150007)
TRACE_UNIT = 8
TRACE_REGISTERS = 5
THREADS = 4
# The setup registers of a core with the channel and inner-core counters, in the setup's order.
SETUP_REGISTERS = ["gtexec", "perf_count0", "perf_count1", "perf_chan0", "perf_chan1",
                   "perf_icore0", "perf_icore1", "ttctrl", "ttexec"]


def preset(t, r):
    return 0xC0DE0000 | t << 8 | r << 4 | 5


class KorvaTraceBoard(ChainServerBoard):
    def __init__(self, pnp):
        super().__init__(kind="XQ-ext")
        items = ["korva", "pnp=%d" % pnp, "corestatus=3", "threads=%d" % THREADS]
        for address, value in (KORVAC_ID, CORE_ID, CONFIG2):
            items.append("mem=0x%x:0x%x" % (address, value))
        for t in range(THREADS):
            items.append("cap=%d:12" % t)
            for r in range(TRACE_REGISTERS):
                items.append("reg=%d:%d:%d:0x%x" % (t, TRACE_UNIT, r, preset(t, r)))
        self.description = ",".join(items)

    def trace_line(self):
        return self.ask("trace", "trace ", "the trace registers")


class XQKorvaChainProfilerTest(unittest.TestCase):
    def test_each_core_lists_the_trace_mechanism_and_its_counters(self):
        for name, pnp in (("korva_2_1", 4), ("zib", 5)):
            with self.subTest(core=name):
                board = KorvaTraceBoard(pnp).start()
                xq = XQscript.CreateXQ()
                try:
                    xq.Disconnect()
                    targets = xq.AddTarget(board.identifier)
                    self.assertTrue(targets, xq.GetScanTargetLog(board.identifier))
                    before = board.trace_line()
                    threads = before.split()[2:2 + THREADS]
                    self.assertEqual(threads, ["t%d=%s" % (t, ":".join(
                        "0x%x" % preset(t, r) for r in range(TRACE_REGISTERS)))
                        for t in range(THREADS)])

                    trace = xq.CreateRealTimeTrace()
                    self.assertIs(trace.GetTraceSettings()[-1], True)
                    registers, _ = trace.GetSetupConfigurationDescription()
                    self.assertEqual([row[1] for row in registers], SETUP_REGISTERS)
                    xq.DestroyRealTimeTrace(targets[0])

                    # No capture runs: the progress is 0.
                    self.assertEqual(xq.RTTGetProgress(), 0)
                    with self.assertRaises(XQscript.ProfilerError) as raised:
                        xq.RTTStartCollection("raw.rtt")
                    self.assertEqual(message_of(raised.exception), "No profiler available")
                    self.assertEqual(board.trace_line(), before)

                    profiler = xq.CreateStatisticalProfiler()
                    progress = LoadMessages()
                    # A file that is not there: a MIPS core would fail to open it.
                    profiler.ProfileFromTraceFile("absent.rtt", progress)
                    self.assertEqual(progress.messages, [
                        "Load from trace file is only supported for MIPS based targets"])
                    self.assertEqual(profiler.NumberOfSamplesCollected(), 0)
                    self.assertEqual(profiler.NumberOfFunctionSamples(), 0)
                    self.assertFalse(profiler.Collecting())
                    xq.DestroyStatisticalProfiler(targets[0])
                finally:
                    xq.Disconnect()
                    board.stop()

if __name__ == "__main__":
    unittest.main()
