"""A MIPS core's default trace configuration from python3 with the deliverable module, on XQ-sim
serving the simulated board: the ten words that GetTraceConfig reads are there from the scan,
and their calibration (bits 16 to 19 of word 4) is bits 12 to 15 of the target setting
"Calibrate Trace" given with AddTarget, but only on a core with PDtrace logic (Config3.TL, which
the board's core has with a trace control block); all ones there, like no setting, gives the
default 7. The words are the core's own: what SetTraceConfig stores, GetTraceConfig reads back
through a new XQ object."""
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard

# The words before calibration: word 0 enables trace with its default filters, word 4 holds the
# sync period 4.
WORD_0 = 0x443D
SYNC_PERIOD = 4
DEFAULT_CALIBRATION = 7
CONFIG3_TL = 0x1


def default_words(calibration):
    return [WORD_0, 0, 0, 0, (calibration << 16) | SYNC_PERIOD, 0, 0, 0, 0, 0]


class XQTraceCalibrationBoardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One core without trace logic, one with a trace control block.
        cls.boards = {False: SimulatedBoard().start(),
                      True: SimulatedBoard(tap_items=("tcb",)).start()}

    @classmethod
    def tearDownClass(cls):
        for board in cls.boards.values():
            board.stop()

    def words_after_scan(self, board, options):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            if options is None:
                xq.AddTarget(board.identifier)
            else:
                xq.AddTarget(board.identifier, options)
            return xq.GetTraceConfig(), xq.ReadRegister("Config3")
        finally:
            xq.Disconnect()
            xq.RemoveTarget(board.identifier)

    def test_the_calibration_follows_the_setting_on_a_core_with_trace_logic(self):
        # (trace logic, settings, calibration)
        cases = [
            (False, None, DEFAULT_CALIBRATION),
            (False, {"Calibrate Trace": "0x3000"}, DEFAULT_CALIBRATION),
            (True, None, DEFAULT_CALIBRATION),
            (True, {"Calibrate Trace": "0x3000"}, 3),
            # The setting's name in any case, its value in any form of a number; bits outside 12
            # to 15 do not count.
            (True, {"calibrate TRACE": str(0x5FFF)}, 5),
            (True, {"CALIBRATE TRACE": "0x10000"}, 0),
            (True, {"Calibrate Trace": "0xF000"}, DEFAULT_CALIBRATION),
            (True, {"Calibrate Trace": "0xFFFFFFFF"}, DEFAULT_CALIBRATION),
            (True, {"Calibrate": "0x3000"}, DEFAULT_CALIBRATION),
        ]
        for trace_logic, options, calibration in cases:
            with self.subTest(trace_logic=trace_logic, options=options):
                words, config3 = self.words_after_scan(self.boards[trace_logic], options)
                self.assertEqual(config3 & CONFIG3_TL, CONFIG3_TL if trace_logic else 0)
                self.assertEqual(words, default_words(calibration))

    def test_the_words_stay_with_the_core(self):
        board = self.boards[True]
        first = XQscript.CreateXQ()
        first.Disconnect()
        first.AddTarget(board.identifier)
        try:
            changed = default_words(2)
            changed[1] = 0x1234
            first.SetTraceConfig(changed)
            second = XQscript.CreateXQ()
            self.assertEqual(second.GetTraceConfig(), changed)
        finally:
            first.Disconnect()
            first.RemoveTarget(board.identifier)


if __name__ == "__main__":
    unittest.main()
