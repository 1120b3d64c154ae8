"""XQ's target information from python3: the 14-element record and the one-line text of
demonstration targets and of XQ-sim serving the simulated board (whose MIPS cores the
module's MIPS thread classes serve), the core's configuration, and the
faults of bad target texts."""
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

ARM = "demo ARM board"
# Two cores, each behind its own TAP: the board's two SoCs.
IDCODES = (0x1A5C124F, 0x2B6D224F)
RECORD_LENGTH = 14


def one_line(record, location=""):
    """The one-line text that a record's own elements make, for a hardware thread."""
    probe = record[0] + ("@" + location if location else "")
    if record[6]:
        probe += " (%s)" % record[6]
    return "%s : %d - %s-%s" % (probe, record[2] + 1, record[3], record[4])


class DemoTargetInfoTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_record_and_one_line_of_the_current_target(self):
        xq = self.xq
        target, = xq.AddTarget(ARM)
        record = xq.GetTargetInfo()
        self.assertEqual(len(record), RECORD_LENGTH)
        # No argument, None and the empty text all mean the current target.
        self.assertEqual(xq.GetTargetInfo(None), record)
        self.assertEqual(xq.GetTargetInfo(""), record)
        # A list of one gives a list of one record.
        self.assertEqual(xq.GetTargetInfo([target]), [record])
        self.assertEqual(record[0], ARM)
        self.assertEqual(record[1], "")
        # The first core of the first SoC.
        self.assertEqual(record[2], 0)
        self.assertEqual(record[12], 0)
        # Demonstration comms cannot describe their probe: it is named canonically too.
        self.assertEqual(record[6], ARM)
        self.assertEqual(record[7], 0)
        self.assertEqual(record[10], "arm")
        self.assertIs(record[11], False)
        self.assertEqual(xq.GetTargetInfo(target), one_line(record))
        self.assertTrue(xq.GetTargetInfo(target).startswith(ARM + " (" + ARM + ") : 1 - "))

    def test_records_follow_the_list_and_name_serials_without_leading_zeros(self):
        xq = self.xq
        arm, = xq.AddTarget(ARM)
        numbered, = xq.AddTarget("demo 0042")
        records = xq.GetTargetInfo([numbered, arm])
        # The identifier's own text, as the target's name shows it.
        self.assertEqual([r[0] for r in records], [numbered.rsplit(" ", 1)[0], ARM])
        self.assertEqual([r[6] for r in records], ["demo 42", ARM])
        self.assertEqual(records[0][10], "mips")
        self.assertIn(" (demo 42) : 1 - ", xq.GetTargetInfo(numbered))

    def test_bad_arguments_and_unknown_targets(self):
        xq = self.xq
        target, = xq.AddTarget(ARM)
        for value in (5, 2.5, {"a": "b"}):
            with self.subTest(value=value):
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    xq.GetTargetInfo(value)
                self.assertEqual(str(caught.exception),
                                 "Failed GetTargetInfo : Expecting a targetid or None or list "
                                 "of targetids in parameter 'Targets'")
        for value, message in (("nonsense", "Badly formatted thread identifier : nonsense"),
                               (["nonsense"], "Badly formatted thread identifier : nonsense"),
                               (ARM + " s0c7t0", "Invalid Target"),
                               ([target, ARM + " s0c7t0"], "Invalid Target")):
            with self.subTest(value=value):
                with self.assertRaises(XQscript.TargetInvalid) as caught:
                    xq.GetTargetInfo(value)
                self.assertEqual(str(caught.exception), message)

    def test_without_targets(self):
        xq = self.xq
        self.assertEqual(xq.GetName(), "RE-dadozi")
        self.assertRegex(xq.GetVersion(), r"^\d+\.\d+\.\d+$")
        self.assertIs(xq.UsesLinuxDebugStub(), False)
        for operation in (xq.GetTargetInfo, xq.CpuInfo, xq.GetOSInfo):
            with self.subTest(operation=operation.__name__):
                with self.assertRaises(XQscript.TargetInvalid):
                    operation()
        xq.AddTarget(ARM)
        self.assertEqual(xq.GetName(), "RE-dadozi")


class BoardTargetInfoTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"idcodes": IDCODES}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_each_soc_reports_its_position_and_jtag_code(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                targets = xq.AddTarget(board.identifier)
                self.assertEqual(len(targets), len(IDCODES))
                records = xq.GetTargetInfo(targets)
                for soc, (target, record) in enumerate(zip(targets, records)):
                    self.assertEqual(len(record), RECORD_LENGTH)
                    self.assertEqual(record[0], board.identifier)
                    # Reached through XQ-sim on this host.
                    self.assertEqual(record[1], "127.0.0.1")
                    self.assertEqual(record[2], 0)
                    self.assertEqual(record[12], soc)
                    self.assertEqual(record[7], IDCODES[soc])
                    self.assertEqual(record[10], "mips")
                    # The board's MIPS32 cores scan as MIPS cores without MT, which the 64-bit
                    # MIPS thread class serves: their addressing is 64-bit.
                    self.assertIs(record[11], True)
                    # The probe comms describe their probe: no canonical name is added.
                    self.assertEqual(record[6], "")
                    self.assertEqual(xq.GetTargetInfo(target), one_line(record, "127.0.0.1"))
                    xq.SelectTarget(target)
                    self.assertEqual(xq.GetTargetInfo(), record)
                xq.RemoveTarget(board.identifier)

    def test_configuration_of_the_current_core(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                xq.AddTarget(board.identifier)
                pairs = xq.CpuInfo()
                for pair in pairs:
                    self.assertEqual(len(pair), 2)
                values = dict(pairs)
                self.assertEqual(values["endian"], board.endian)
                self.assertIs(values["has_ejtag"], True)
                self.assertIsInstance(values["prid"], int)
                self.assertEqual(values["cpu_name"], xq.GetTargetInfo()[13])
                os_info = xq.GetOSInfo()
                self.assertEqual(len(os_info), 8)
                # No operating system is debugged on the board's cores.
                self.assertEqual(os_info[0], 0)
                self.assertIs(os_info[1], False)
                self.assertIs(xq.UsesLinuxDebugStub(), False)
                xq.RemoveTarget(board.identifier)


if __name__ == "__main__":
    unittest.main()
