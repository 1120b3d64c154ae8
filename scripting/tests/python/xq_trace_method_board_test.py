"""The MIPS thread's trace facilities as XQ reports them from python3, on XQ-sim serving the
simulated board: reached as a BusBlaster (a probe kind that captures trace) the board's core,
which has neither PDtrace nor iFlowtrace logic (Config3.TL and ITL read back clear), keeps its
configuration without trace entries; reached under XQ-sim's own kinds (probes that do not
capture trace) the configuration's trace entries are there, every one 0 or false. The trace word
size follows the core's PRId (read back as a register) and the trace configuration of a core
without a trace method is empty."""
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard

TRACE_ENTRIES = ["tcb_rev", "on_chip", "off_chip", "iflowtrace_utm_en", "trace_modes", "has_fdt",
                 "fdt_requires_no_pc", "trace_msa_ldst"]
CLEARED = {"tcb_rev": 0, "on_chip": False, "off_chip": False, "iflowtrace_utm_en": False,
           "trace_modes": 0, "has_fdt": False, "fdt_requires_no_pc": False,
           "trace_msa_ldst": False}
CONFIG3_TL = 1 << 0
CONFIG3_ITL = 1 << 8
# PRId company and processor id with a trace word size other than 1.
WORD_SIZES = {(1, 0xB0): 4, (1, 0xA9): 4, (1, 0xA4): 2}


class XQTraceMethodBoardTest(unittest.TestCase):
    def on_board(self, kind, check):
        board = SimulatedBoard(kind=kind)
        with board:
            xq = XQscript.CreateXQ()
            xq.Disconnect()
            try:
                xq.AddTarget(board.identifier)
                xq.Stop()
                check(xq)
            finally:
                xq.Disconnect()

    def trace_entries(self, xq):
        entries = dict((name.lower(), value) for name, value in xq.CpuInfo())
        return dict((name, entries[name]) for name in TRACE_ENTRIES if name in entries)

    def check_word_size_and_configuration(self, xq):
        prid = xq.ReadRegister("PRId")
        wanted = WORD_SIZES.get(((prid >> 16) & 0xFF, (prid >> 8) & 0xFF), 1)
        self.assertEqual(xq.GetTraceWordSize(), wanted)

    def test_as_a_busblaster_the_core_without_trace_logic_keeps_its_configuration(self):
        def check(xq):
            self.assertEqual(xq.ReadRegister("Config3") & (CONFIG3_TL | CONFIG3_ITL), 0)
            self.assertEqual(self.trace_entries(xq), {})
            self.check_word_size_and_configuration(xq)
        self.on_board("BusBlaster", check)

    def test_under_xq_sims_kinds_the_trace_entries_are_cleared(self):
        for kind in ("XQ-ext", "XQ-sim"):
            with self.subTest(kind=kind):
                def check(xq):
                    self.assertEqual(self.trace_entries(xq), CLEARED)
                    self.check_word_size_and_configuration(xq)
                self.on_board(kind, check)


if __name__ == "__main__":
    unittest.main()
