"""The trace configuration objects of a MIPS core over XQ-sim serving the simulated board behind
a BusBlaster, from python3 with the deliverable module: the support object's revision answers,
the fresh words, edits stored with SetTraceConfig and read back as words with GetTraceConfig,
the words shared between the objects of one support object and copied by the next one, and the
refusals, which leave the stored words as they were. On a board whose core has a trace control
block: a traced run of single steps read back equals the PCs stepped and the board's executed-PC
log, and the capture text holds the control words the configuration programs and the core's
registers as XQ reads them."""
import struct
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


class XQTraceRunBoardTest(BoardPerClass, unittest.TestCase):
    # The core records a word, (sequence << 32) | PC, per executed instruction.
    board_options = {"kind": "BusBlaster", "tap_items": ["tcb"]}
    STEPS = 6

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = self.xq.AddTarget(self.board.identifier)[0]
        # The core runs its program until the first test stops it; later ones find it stopped.
        self.xq.Stop()

    def tearDown(self):
        self.xq.SetTraceConfig(FRESH)
        self.xq.Disconnect()

    def test_a_traced_run_reads_back_as_the_pcs_stepped(self):
        xq = self.xq
        support = xq.GetTraceSupport()
        # The board's block: revision 1, on-chip.
        self.assertIs(support.isRev1(), True)
        configuration = support.getTcbRev1()
        configuration.setEnableTrace(True)
        xq.SetTraceConfig(configuration)
        first, before = self.board.executed_log()
        xq.StartTrace()
        stepped = []
        # The raw register: in the demo's MIPS16e code the trace records the PC with its ISA
        # bit, which "pc" drops.
        for _ in range(self.STEPS):
            stepped.append(xq.ReadRegister("$pc"))
            self.assertTrue(xq.Step())
        xq.StopTrace()
        self.assertEqual(xq.NumTraceEntries(), self.STEPS)
        data = bytes(xq.ReadTrace(self.STEPS))
        self.assertEqual(len(data), 8 * self.STEPS)
        # A big-endian core's words keep their halves in its order, high (the sequence) first.
        words = [struct.unpack_from("<II", data, 8 * k) for k in range(self.STEPS)]
        sequences = [high for high, _ in words]
        pcs = [low for _, low in words]
        self.assertEqual(pcs, stepped)
        first, log = self.board.executed_log()
        self.assertEqual(log[len(before):], stepped)
        self.assertEqual(sequences, list(range(first + len(before),
                                               first + len(before) + self.STEPS)))

    def test_the_capture_text_holds_what_the_configuration_programmed(self):
        xq = self.xq
        configuration = xq.GetTraceSupport().getTcbRev1()
        configuration.setEnableTrace(True)
        configuration.setTraceSpecificAsid(0x12)
        xq.SetTraceConfig(configuration)
        xq.StartTrace()
        xq.StopTrace()
        lines = xq.GetTraceConfiguration().split("\n")
        self.assertEqual(lines[-1], "")
        names = ["TCBCONTROLA", "TCBCONTROLB", "TCBCONTROLC", "TCBCONTROLD", "TCBCONTROLE",
                 "TCBCONFIG", "CONFIG", "CONFIG1", "CONFIG3", "CONFIG4", "CONFIG5", "CONFIG7",
                 "PRID", "IFCTL", "IFCTL2", "TCBSYS", "guestIDBitWidth"]
        self.assertEqual(lines[:3], ["[section 1]", "VERSION=4.0", "Core=0"])
        self.assertEqual([line.split("=")[0] for line in lines[3:20]], names)
        # The board's core has no performance counters, so no counter lines follow.
        self.assertEqual(xq.ReadPerformanceCounterRegs(), [])
        self.assertEqual(lines[20:], ["[section 2]", ""])
        values = {}
        for line in lines[3:20]:
            name, value = line.split("=0x")
            self.assertEqual(len(value), 8, line)
            self.assertEqual(value, value.lower(), line)
            values[name] = int(value, 16)
        # Control A from the words: trace on, ASID 0x12, user, kernel, supervisor, exception,
        # inhibit overflow, sync period 4.
        self.assertEqual(values["TCBCONTROLA"],
                         1 | (0x12 << 5) | (1 << 13) | (1 << 14) | (1 << 15) | (1 << 16)
                         | (1 << 18) | (4 << 20))
        # Control C: PC capture and thread-context information.
        self.assertEqual(values["TCBCONTROLC"], (1 << 23) | 1)
        self.assertEqual(values["TCBCONTROLD"] & 0xFF, 1)
        self.assertEqual(values["TCBCONFIG"], 0x00020021)
        for name, register in (("CONFIG", "config"), ("CONFIG1", "config1"),
                               ("CONFIG3", "config3"), ("PRID", "prid")):
            self.assertEqual(values[name], xq.ReadRegister(register), name)
        self.assertEqual(values["IFCTL"], 0)
        self.assertEqual(values["guestIDBitWidth"], 0)


if __name__ == "__main__":
    unittest.main()
