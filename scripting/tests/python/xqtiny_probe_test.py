"""XQtiny from Python: the probe itself rather than a core. Against XQ-sim serving the simulated
MIPS board: identity, the JTAG clock, the probe's settings and diagnostic files, resets (a
halting reset stops at the MIPS32 reset vector), the target detection data the probe learns or
is given, its connection options, and the trace and flash refusals that XQ-sim sends. Discovery
lists a running XQ-sim; the package choices kept per probe are stored by one process and read by
another. A firmware download runs against the fake Tamsel probe, which gathers the image: the
board has no firmware to replace."""
import json
import math
import os
import re
import select
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import XQscript
import xq_sim_fixture
from xq_sim_fixture import BoardPerClass, FakeTamselProbe

IDCODE = 0x8A5C124F
RESET_VECTOR = 0xBFC00000
# XQ-sim's own texts for what it does not serve; they must reach the script as XQ-sim sent them.
TRACE_REFUSED = "Unknown trace command"
TRACE_COUNT_REFUSED = "Command available only on Quillbox34XXX"
NO_FLASH_DEVICE = "Flash device not found"
UNMAPPED_FLASH = "Specified memory is not mapped"
NOT_SCANNED = ("The XQ has not scanned the target yet, call AutoDetect or "
               "WriteXQConfigurationData")
RESET_TYPES = ("probe, soft, hard_run, hard_halt, hard_auto, hard_all_halt, hard_all_run, "
               "tap_both, tap_async, tap_sync")
# The fake Tamsel probe's firmware download commands.
FLASH_START = 57
FLASH_DATA = 58
FLASH_END = 59


def message_of(error):
    return str(error).split(" in parameter '")[0]


def unknown_value(kind, text, names):
    return "Unknown value for %s : %s.  Should be one of %s" % (kind, text, names)


class ProbeServicesTest(BoardPerClass):
    """The tests of one byte order; a subclass names it in its board options."""

    def test_identity(self):
        tiny = self.connect()
        self.assertEqual(tiny.GetIdentifier(), self.board.identifier)
        # Not a hardware probe: the serial-number form is the whole identifier.
        self.assertEqual(tiny.GetSerialNumber(), self.board.identifier)
        self.assertRegex(tiny.GetFirmwareVersion(), r"^-?\d+\.-?\d+\.-?\d+\.-?\d+")
        self.assertEqual(tiny.GetLocation(), "127.0.0.1")
        self.assertIsInstance(tiny.GetFirmwareFlashCode(), int)

    def test_the_clock_is_truncated_and_bad_rates_never_reach_the_probe(self):
        tiny = self.connect()
        for rate, expected in ((12345.9, 12345), (1000.0, 1000), (7, 7)):
            self.assertEqual(tiny.SetJTAGClock(rate), expected)
            self.assertEqual(tiny.GetJTAGClock(), expected)
            # The probe's own setting holds the rate in Hz.
            self.assertEqual(list(tiny.ReadXQSetting("JTAG Clock")), [expected * 1000, 4])
        for rate in (-1.0, -0.5 - 1e-9, math.nan, math.inf, 2.0 ** 32):
            with self.assertRaises(XQscript.InvalidArgError, msg=repr(rate)):
                tiny.SetJTAGClock(rate)
            self.assertEqual(tiny.GetJTAGClock(), 7)

    def test_settings_round_trip(self):
        tiny = self.connect()
        settings = tiny.GetProbeSettings()
        # The list names the probe's settings; the mapping adds those of each core.
        self.assertLessEqual(set(tiny.GetXQSettingList()), set(settings))
        self.assertEqual(list(tiny.ReadXQSetting("apb timeout")), [settings["apb timeout"], 4])
        writes = (
            (lambda value: tiny.WriteXQSetting("apb timeout", value), 250),
            (lambda value: tiny.WriteXQSetting("apb timeout", value, 4), 260),
            (lambda value: tiny.SetProbeSetting("apb timeout", value), 270),
            (lambda value: tiny.SetProbeSetting("apb timeout", value, "probe"), 280),
        )
        for write, value in writes:
            write(value)
            self.assertEqual(tiny.ReadXQSetting("apb timeout")[0], value)
            self.assertEqual(tiny.GetProbeSettings()["apb timeout"], value)
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            tiny.SetProbeSetting("apb timeout", 1, "board")
        self.assertEqual(message_of(raised.exception),
                         unknown_value("scope", "board", "probe, soc, core"))
        self.assertEqual(tiny.ReadXQSetting("apb timeout")[0], 280)

    def test_probe_information_gives_numbers_as_numbers(self):
        # What XQ-sim says of itself: which trace connectors and services it has, each a flag.
        info = dict(self.connect().ProbeInfo())
        self.assertEqual(set(info), {"has_iflowtrace_connector", "has_pdtrace_connector",
                                     "trace_locally", "asid", "flash", "get_tc_status",
                                     "tapology", "tcbdataregs", "teams"})
        for name, value in info.items():
            self.assertIsInstance(value, int, name)
            self.assertIn(value, (0, 1), name)
        self.assertEqual((info["asid"], info["flash"], info["teams"]), (1, 0, 1))

    def test_diagnostic_files(self):
        tiny = self.connect()
        names = list(tiny.GetDiagnosticFileList())
        self.assertIn("XQ Info Log", names)
        for name in names:
            self.assertIsInstance(tiny.GetDiagnosticFile(name), str)

    def test_teams_are_listed_with_their_members(self):
        tiny = self.connect()
        self.assertEqual(dict(tiny.ListTeams()), {})
        self.assertTrue(hasattr(tiny, "CreateTeam"), "teams cannot be made here")
        team = tiny.CreateTeam([0])
        try:
            teams = {name: list(members) for name, members in tiny.ListTeams().items()}
            self.assertEqual(list(teams), [team])
            self.assertEqual(len(teams[team]), 1)
            self.assertRegex(teams[team][0], r"^s0c0")
        finally:
            tiny.DeleteTeam(team)
        self.assertEqual(dict(tiny.ListTeams()), {})

    def test_a_halting_reset_stops_at_the_reset_vector(self):
        tiny = self.connect()
        self.assertTrue(hasattr(tiny, "GetState"), "run control is not built here")
        # The probe resets a core only once it knows the board.
        self.assertEqual(tiny.GetJTAGId(), IDCODE)
        tiny.Reset(True)
        state = list(tiny.GetState())
        self.assertEqual(state[:2], ["stopped", RESET_VECTOR])
        # The caches were emptied: the configuration is read again, and is the same core's.
        self.assertEqual(tiny.GetEndian(), self.board.endian == "big")

    def test_reset_names(self):
        tiny = self.connect()
        for kind in ((), ("",), ("bogus",), ("Hard_Halt",)):
            with self.assertRaises(XQscript.InvalidArgError, msg=repr(kind)) as raised:
                tiny.Reset(*kind)
            text = kind[0] if kind else ""
            self.assertEqual(message_of(raised.exception),
                             unknown_value("reset_type", text, RESET_TYPES))
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            tiny.TapReset("both_ways")
        self.assertEqual(message_of(raised.exception),
                         unknown_value("reset_type", "tap_both_ways", RESET_TYPES))
        for name in ((), ("Sync",), ("tap_async",)):
            tiny.TapReset(*name)
        tiny.HardReset()
        self.assertEqual(tiny.GetJTAGId(), IDCODE)

    def test_detection_data_learnt_and_given(self):
        tiny = self.connect()
        tiny.XQReset()
        self.assertEqual(tiny.GetXQMode(), "uncommitted")
        self.assertEqual(list(tiny.ReadXQConfigurationData(False)), [])
        with self.assertRaises(XQscript.Error) as raised:
            tiny.ReadXQConfigurationData()
        self.assertEqual(message_of(raised.exception), NOT_SCANNED)

        tiny.AutoDetect()
        self.assertEqual(tiny.GetXQMode(), "autodetected")
        words = list(tiny.ReadXQConfigurationData())
        self.assertIn(IDCODE, words)
        self.assertEqual(list(tiny.ReadXQConfigurationData(False)), words)

        tiny.WriteXQConfigurationData(words)
        self.assertEqual(tiny.GetXQMode(), "table")
        # The probe keeps the table in its own form: the same board, the same size.
        given = list(tiny.ReadXQConfigurationData())
        self.assertEqual(len(given), len(words))
        self.assertEqual(given[:7], words[:7])
        self.assertEqual(tiny.GetJTAGId(), IDCODE)
        # A table that does not read as one is refused before the probe is reset.
        for bad in ([1, 2, 3], words[:5]):
            with self.assertRaises(Exception):
                tiny.WriteXQConfigurationData(bad)
            self.assertEqual(tiny.GetXQMode(), "table")
        self.assertEqual(list(tiny.ReadXQConfigurationData(False)), given)

    def test_connection_options_of_the_device(self):
        tiny = self.connect()
        tiny.SetCommsSetting("tiny-probe-test", 42)
        tiny.SetCommsSetting("tiny-probe-text", "on")
        settings = tiny.GetCommsSettings()
        self.assertEqual(settings["tiny-probe-test"], "42")
        self.assertEqual(settings["tiny-probe-text"], "on")

    def test_trace_and_flash_refusals_pass_unchanged(self):
        tiny = self.connect()
        self.assertEqual(list(tiny.PollTrace()), ["stopped", 0])
        self.assertEqual(list(tiny.FlashDeviceList()), [])
        refusals = (
            (lambda: tiny.ConfigureTrace("start_one_shot", "trace_only"), TRACE_REFUSED),
            (lambda: tiny.TraceCount(5), TRACE_COUNT_REFUSED),
            (lambda: tiny.FlashDeviceSettings("boot"), NO_FLASH_DEVICE),
            (lambda: tiny.FlashDeviceRemove("boot"), NO_FLASH_DEVICE),
            (lambda: tiny.FlashDeviceCommand("erase", 0, 0), UNMAPPED_FLASH),
        )
        for call, text in refusals:
            with self.assertRaises(XQscript.Error, msg=text) as raised:
                call()
            self.assertIn(" : " + text, str(raised.exception))
        names = (
            (lambda: tiny.ConfigureTrace("start", "trace_only"), "trace_cmd", "start"),
            (lambda: tiny.ConfigureTrace("start_one_shot", "trace"), "trace_type", "trace"),
            (lambda: tiny.FlashDeviceCommand("zap", 0, 0), "flash_cmd", "zap"),
        )
        for call, kind, text in names:
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                call()
            self.assertTrue(message_of(raised.exception).startswith(
                "Unknown value for %s : %s.  Should be one of " % (kind, text)))


class BigEndianProbeServicesTest(ProbeServicesTest, unittest.TestCase):
    board_options = {"endian": "big"}


class LittleEndianProbeServicesTest(ProbeServicesTest, unittest.TestCase):
    board_options = {"endian": "little"}


class DiscoveryTest(BoardPerClass, unittest.TestCase):
    """XQ-sim published as a kind that discovery asks the host's service registry for."""

    board_options = {"kind": "BusBlaster"}

    def test_discovery_lists_the_running_server(self):
        # Neither search needs a connection.
        unconfigured = XQscript.CreateXQtiny()
        entry = [self.board.identifier, "127.0.0.1", 1]
        for arguments in ((), ("",), ("BusBlaster",), ("busblaster", {}), ("BusBlaster", [])):
            found = [list(e) for e in unconfigured.DiscoverProbes(*arguments)]
            self.assertIn(entry, found, arguments)
        self.assertEqual(list(unconfigured.DiscoverProbes("XQ-ext")), [])
        with self.assertRaises(Exception):
            unconfigured.DiscoverProbes("BusBlaster", [("only-one",)])

    def test_connection_options_of_a_probe(self):
        tiny = XQscript.CreateXQtiny()
        plain = tiny.GetCommsOptions(self.board.identifier)
        detailed = tiny.GetCommsOptions([self.board.identifier, self.board.identifier], True)
        self.assertTrue(plain)
        self.assertEqual(len(detailed), 2)
        # Detailed: the default, the type and the help (which may run over several lines).
        for name, value in plain.items():
            self.assertNotIn("\n", value)
            lines = detailed[0][name].split("\n")
            self.assertGreaterEqual(len(lines), 3, name)
            self.assertEqual(lines[0], value)
        self.assertEqual(dict(detailed[0]), dict(detailed[1]))


CHOICES_SCRIPT = textwrap.dedent("""
    import json, sys
    import XQscript
    tiny = XQscript.CreateXQtiny()
    request = json.loads(sys.argv[1])
    for identifier, active, items in request["store"]:
        tiny.SetZIZSettings(identifier, active, items)
    print(json.dumps([[bool(a), list(i)] for a, i in
                      (tiny.GetZIZSettings(identifier) for identifier in request["read"])]))
    """)


class PackageChoicesTest(unittest.TestCase):
    """The package choices kept per probe live in the user's settings below a home of the test's
    own: one process stores them, another reads them back."""

    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="xqtiny_probe_home_")
        self.environment = {k: v for k, v in os.environ.items()
                            if k not in ("ZELKIN_USER_HOME", "ZELKIN_USER_CONFIG")}
        self.environment.update(HOME=self.home.name, HOMEPATH=self.home.name)

    def tearDown(self):
        self.home.cleanup()

    def run_child(self, store, read):
        output = subprocess.run(
            [sys.executable, "-c", CHOICES_SCRIPT, json.dumps({"store": store, "read": read})],
            env=self.environment, check=True, stdout=subprocess.PIPE).stdout
        return json.loads(output)

    def test_choices_read_back_by_another_process(self):
        twelve = ["/p/%d.ziz" % k for k in range(12)]
        cases = (
            ("ZA-zez 00001", True, ["/b.ziz", "/a.ziz"], [True, ["/b.ziz", "/a.ziz"]]),
            ("ZA-zez 00002", False, twelve, [False, twelve[:10]]),
            ("ZA-zez 00003", True, ["a", "b", "a"], [True, ["a", "b"]]),
            ("ZA-zez 00004", True, [], [False, []]),
            ("ZA-zez 00005", True, "/one.ziz", [True, ["/one.ziz"]]),
        )
        self.assertEqual(self.run_child([list(c[:3]) for c in cases], []), [])
        read = [c[0] for c in cases] + ["ZA-zez 00099"]
        self.assertEqual(self.run_child([], read), [c[3] for c in cases] + [[False, []]])
        self.assertTrue(os.listdir(self.home.name))


class ResetTest(unittest.TestCase):
    """The reset type each call sends, as the fake Tamsel probe sees it."""

    def setUp(self):
        self.probe = FakeTamselProbe()
        self.tiny = XQscript.XQtiny("Quillbox 127.0.0.1", self.probe.options())
        self.tiny.GetEndian()
        self.probe.control("resets")

    def tearDown(self):
        self.probe.stop()

    def resets(self):
        return [int(t) for t in self.probe.told("resets", "resets").split()[1:]]

    def test_each_call_sends_its_reset_type(self):
        tiny = self.tiny
        cases = (
            ("Reset(True)", lambda: tiny.Reset(True), 3),
            ("Reset(1)", lambda: tiny.Reset(1), 3),
            ("Reset(False)", lambda: tiny.Reset(False), 2),
            ("Reset(0)", lambda: tiny.Reset(0), 2),
            ("HardReset()", tiny.HardReset, 4),
            ("Reset('hard_halt')", lambda: tiny.Reset("hard_halt"), 3),
            ("Reset('soft')", lambda: tiny.Reset("soft"), 1),
            ("TapReset()", tiny.TapReset, 7),
            ("TapReset('Sync')", lambda: tiny.TapReset("Sync"), 9),
            ("TapReset('tap_sync')", lambda: tiny.TapReset("tap_sync"), 9),
            ("TapReset('ASYNC')", lambda: tiny.TapReset("ASYNC"), 8),
        )
        for what, call, reset_type in cases:
            call()
            self.assertEqual(self.resets(), [reset_type], what)
            # The connection still knows its core.
            self.assertIs(tiny.GetEndian(), True, what)

    def test_names_of_no_reset_type_send_nothing(self):
        for kind in ((), ("",), ("tap_sync ",), (None,)):
            with self.assertRaises(XQscript.InvalidArgError, msg=repr(kind)):
                self.tiny.Reset(*kind)
        with self.assertRaises(XQscript.InvalidArgError):
            self.tiny.TapReset("wiggle")
        self.assertEqual(self.resets(), [])

    def test_a_probe_reset_forgets_the_board(self):
        self.assertEqual(self.tiny.GetXQMode(), "autodetected")
        self.assertTrue(list(self.tiny.ReadXQConfigurationData(False)))
        self.tiny.XQReset()
        self.assertEqual(self.resets(), [0])
        self.assertEqual(list(self.tiny.ReadXQConfigurationData(False)), [])
        self.assertEqual(self.tiny.GetXQMode(), "uncommitted")
        # Learnt again on request.
        self.tiny.AutoDetect()
        self.assertEqual(self.resets(), [0])
        self.assertEqual(self.tiny.GetXQMode(), "autodetected")
        self.assertTrue(list(self.tiny.ReadXQConfigurationData()))


class ProbeInformationTest(unittest.TestCase):
    """The texts a probe tells of itself: whole integers become numbers, the rest stays text."""

    def test_values_are_converted_by_their_text(self):
        probe = FakeTamselProbe("--capabilities", "count=12 model=XQ3 wrap=-1 bare\tsigned=+7")
        try:
            info = dict(XQscript.XQtiny("Quillbox 127.0.0.1", probe.options()).ProbeInfo())
        finally:
            probe.stop()
        self.assertEqual(info, {"count": 12, "model": "XQ3", "wrap": 0xFFFFFFFF, "bare": "",
                                "signed": 7})


class Progress:
    """A script progress object; it raises when told the percentage, after `allowed` reports."""

    class Stop(Exception):
        pass

    def __init__(self, allowed=None):
        self.allowed = allowed
        self.reports = []

    def should_continue(self):
        return True

    def set_percentage(self, percentage):
        self.reports.append(percentage)
        if self.allowed is not None and len(self.reports) > self.allowed:
            raise Progress.Stop("stop at %s" % percentage)

    def add_message(self, message):
        pass

    def enable_progress(self, on):
        pass


class FirmwareTest(unittest.TestCase):
    """Firmware downloads to the fake Tamsel probe (the board has no firmware of its own)."""

    def setUp(self):
        self.probe = FakeTamselProbe()
        self.scratch = tempfile.TemporaryDirectory(prefix="xqtiny_firmware_")

    def tearDown(self):
        self.probe.stop()
        self.scratch.cleanup()

    def connect(self):
        """A connection that has read the probe's mode; the requests so far are passed over."""
        tiny = XQscript.XQtiny("Quillbox 127.0.0.1", self.probe.options())
        tiny.GetXQMode()
        self.probe.requests()
        return tiny

    def image(self, size):
        path = os.path.join(self.scratch.name, "firmware-%d.bin" % size)
        with open(path, "wb") as out:
            out.write(bytes((i * 7 + 3) & 0xFF for i in range(size)))
        return path

    def test_files_that_give_no_image_are_refused_before_anything_is_sent(self):
        tiny = self.connect()
        for path in (os.path.join(self.scratch.name, "missing.bin"), self.image(0),
                     self.scratch.name):
            with self.assertRaises(XQscript.InvalidArgError, msg=path):
                tiny.ReflashFirmware(path, Progress())
            self.assertEqual(self.probe.requests(), [], path)
        self.assertEqual(self.probe.flash_state(), (0, b""))

    def test_the_whole_image_reaches_the_probe(self):
        tiny = self.connect()
        path = self.image(20000)
        # The fake probe does not restart into new firmware: the final command is refused.
        with self.assertRaises(XQscript.Error):
            tiny.ReflashFirmware(path, Progress(), "ignored")
        requests = self.probe.requests()
        self.assertEqual(requests[0], FLASH_START)
        self.assertGreater(requests.count(FLASH_DATA), 1)
        self.assertEqual(requests[-1], FLASH_END)
        with open(path, "rb") as image:
            self.assertEqual(self.probe.flash_state(), (20000, image.read()))

    def test_a_progress_callback_that_raises_ends_the_download_at_once(self):
        tiny = self.connect()
        path = self.image(20000)
        # The download's three parts (sending, flash end, reboot wait) each report 0 as they
        # are added; the next report is the first chunk's.
        progress = Progress(allowed=3)
        with self.assertRaises(Exception) as raised:
            tiny.ReflashFirmware(path, progress)
        self.assertIn("stop at", str(raised.exception))
        self.assertEqual(len(progress.reports), 4)
        self.assertEqual(progress.reports[:3], [0.0, 0.0, 0.0])
        self.assertEqual(self.probe.requests(), [FLASH_START, FLASH_DATA])
        size, received = self.probe.flash_state()
        with open(path, "rb") as image:
            whole = image.read()
        self.assertEqual(size, len(whole))
        self.assertTrue(0 < len(received) < len(whole))
        self.assertEqual(received, whole[:len(received)])

    def test_a_progress_callback_that_raises_at_the_first_report_sends_no_data(self):
        tiny = self.connect()
        path = self.image(20000)
        progress = Progress(allowed=0)
        with self.assertRaises(Exception) as raised:
            tiny.ReflashFirmware(path, progress)
        self.assertEqual(str(raised.exception).count("stop at 0"), 1)
        self.assertEqual(progress.reports, [0.0])
        self.assertEqual(self.probe.requests(), [FLASH_START])
        self.assertEqual(self.probe.flash_state(), (20000, b""))

    def test_a_probe_in_failsafe_mode_asks_for_a_reflash(self):
        self.probe.control("firmware 0xFFFFFFFF 0xFFFFFFFF 0 0")
        self.assertEqual(self.connect().GetFirmwareVersion(), "Failsafe mode - reflash required")
        self.probe.control("firmware 2 5 1 7")
        self.assertNotEqual(self.connect().GetFirmwareVersion(),
                            "Failsafe mode - reflash required")


if __name__ == "__main__":
    unittest.main()
