"""The trace configuration objects of a MIPS core over XQ-sim serving the simulated board behind
a BusBlaster, from python3 with the deliverable module: the support object's revision answers,
the fresh words, edits stored with SetTraceConfig and read back as words with GetTraceConfig,
the words shared between the objects of one support object and copied by the next one, and the
refusals, which leave the stored words as they were."""
import unittest

import XQscript
from xq_sim_fixture import BoardPerClass

FRESH = [0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0]


def message_of(error):
    return str(error).split(" in parameter '")[0]


class XQTraceConfigBoardTest(BoardPerClass, unittest.TestCase):
    board_options = {"kind": "BusBlaster"}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = self.xq.AddTarget(self.board.identifier)[0]

    def tearDown(self):
        # The board's core keeps its words for the next test of the class.
        self.xq.SetTraceConfig(FRESH)
        self.xq.Disconnect()

    def test_support_answers_from_the_core(self):
        support = self.xq.GetTraceSupport()
        self.assertIsInstance(support, XQscript.ITcbRevSupport)
        self.assertIs(support.isIfRev0(), False)
        self.assertIs(support.isBcm(), False)
        revisions = [support.isRev0(), support.isRev1(), support.isRev2(), support.isRev3(),
                     support.isRev4(), support.isRev5(), support.isRev6()]
        # At most one revision, and the one every configuration object reports.
        pd = support.getTcbRev6()
        self.assertIsInstance(pd, XQscript.ITcbRev6)
        self.assertIsInstance(pd, XQscript.ITcbRevAll)
        self.assertLessEqual(revisions.count(True), 1)
        if True in revisions:
            self.assertEqual(pd.getTcbRev(), revisions.index(True))
        iflow = support.getIflowRev3()
        self.assertIsInstance(iflow, XQscript.IIflowRev3)
        self.assertEqual(iflow.getTcbRev(), pd.getTcbRev())

    def test_fresh_words_and_their_flags(self):
        xq = self.xq
        self.assertEqual(xq.GetTraceConfig(), FRESH)
        pd = xq.GetTraceSupport().getTcbRev1()
        for name in ("isEnableInitially", "isInhibitOverflow", "isUser", "isKernel",
                     "isSupervisor", "isException", "isTraceTcInfo"):
            self.assertIs(getattr(pd, name)(), True, name)
        self.assertIs(pd.isEnableTrace(), False)
        self.assertEqual(pd.getSyncPeriod(), 4)
        self.assertEqual(pd.getClockRatio(), XQscript.ITcbRevAll_CR_1_TO_8)
        self.assertEqual(pd.getMode(), XQscript.ITcbRev0_PC_ONLY)

    def test_edits_reach_the_core_when_passed(self):
        xq = self.xq
        support = xq.GetTraceSupport()
        pd = support.getTcbRev2()
        other = support.getTcbRev6()
        pd.setEnableTrace(True)
        pd.setMode(XQscript.ITcbRev0_PC_AND_STORE_ADDR_AND_DATA)
        pd.setSyncPeriod(0x12345)
        pd.setClockRatio(XQscript.ITcbRevAll_CR_2_TO_1)
        other.setTraceSpecificTc(3)
        other.setTraceAllCpus(False)
        other.setPort2Control(3)
        other.setOnChipToFrom(XQscript.ITcbRevAll_TRACE_FROM)
        self.assertIs(other.isEnableTrace(), True)
        self.assertEqual(pd.getTraceSpecificTc(), 3)
        # Nothing reaches the core before the object is passed.
        self.assertEqual(xq.GetTraceConfig(), FRESH)
        xq.SetTraceConfig(pd)
        expected = [0xC43F, 0x3000, 0, 0, 0x22345, 21, 0, 4, 1, 0]
        self.assertEqual(xq.GetTraceConfig(), expected)
        # A later change is not seen until the object is passed again.
        other.setCaptureStoreAddresses(False)
        self.assertEqual(other.getMode(), XQscript.ITcbRev0_PC_ONLY)
        self.assertEqual(xq.GetTraceConfig(), expected)
        # A second support object starts from the words the core holds.
        fresh = xq.GetTraceSupport().getTcbRev1()
        self.assertEqual(fresh.getMode(), XQscript.ITcbRev0_PC_AND_STORE_ADDR_AND_DATA)
        self.assertEqual(fresh.getTraceSpecificTc(), 3)
        xq.SetTraceConfig(other)
        self.assertEqual(xq.GetTraceConfig(), [0xC43F, 0x3000, 0, 0, 0x22345, 17, 0, 4, 1, 0])
        # The word list form stays.
        xq.SetTraceConfig(FRESH)
        self.assertEqual(xq.GetTraceConfig(), FRESH)

    def test_refusals_leave_the_words(self):
        xq = self.xq
        support = xq.GetTraceSupport()
        pd = support.getTcbRev0()
        pd.setMode(XQscript.ITcbRev0_PC_AND_LOAD_ADDR)
        for mode in (7, -1, 1000):
            with self.assertRaises(XQscript.Error) as raised:
                pd.setMode(mode)
            self.assertEqual(message_of(raised.exception), "Invalid value trace mode.")
        xq.SetTraceConfig(pd)
        self.assertEqual(xq.GetTraceConfig()[5], 3)
        iflow = support.getIflowRev2()
        with self.assertRaises(XQscript.Error) as raised:
            iflow.setKernel(True)
        self.assertEqual(message_of(raised.exception), "Invalid iFlowtrace options")
        with self.assertRaises(XQscript.Error) as raised:
            support.getTcbRev1().isCalibrationMode()
        self.assertEqual(message_of(raised.exception), "Invalid PDTrace options")
        with self.assertRaises(XQscript.Error) as raised:
            xq.SetTraceConfig(None)
        self.assertEqual(message_of(raised.exception), "No trace configuration object")
        self.assertEqual(xq.GetTraceConfig()[5], 3)
        xq.SetTraceConfig(iflow)
        words = xq.GetTraceConfig()
        self.assertEqual(words, [0x443D, 0, 0, 0, 0x70004, 3, 0, 0, 0, 0])


if __name__ == "__main__":
    unittest.main()
