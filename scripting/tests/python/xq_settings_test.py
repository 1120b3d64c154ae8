"""XQ's probe configuration, probe setting items, debugger settings, user settings, board support
file choices and teams from python3, over XQ-sim serving the simulated board (scanned with the
deliverable module) and over demonstration probes. The user's configuration files live in
a temporary directory for the whole run."""
import contextlib
import os
import shutil
import tempfile
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard

# Two cores, each behind its own TAP: the board's two SoCs.
IDCODES = (0x1A5C124F, 0x2B6D224F)
DEMO = "demo mips"


def restore_variable(name, value):
    if value is None:
        os.environ.pop(name, None)
    else:
        os.environ[name] = value


class XQSettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = contextlib.ExitStack()
        try:
            cls.home = tempfile.mkdtemp(prefix="xq_settings_test_")
            cls.stack.callback(shutil.rmtree, cls.home, ignore_errors=True)
            cls.config = os.path.join(cls.home, "config")
            for name, value in (("HOME", cls.home), ("ZELKIN_USER_CONFIG", cls.config)):
                cls.stack.callback(restore_variable, name, os.environ.get(name))
                os.environ[name] = value
            # XQ-ext is no hardware probe; a BusBlaster is, with a JTAG clock in Hz.
            cls.board = cls.stack.enter_context(SimulatedBoard(idcodes=IDCODES))
            cls.real = cls.stack.enter_context(SimulatedBoard(idcodes=IDCODES[:1],
                                                              kind="BusBlaster"))
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def assertFails(self, call, kind, text):
        with self.assertRaises(kind) as caught:
            call()
        self.assertIs(type(caught.exception), kind)
        self.assertEqual(str(caught.exception), text)

    def test_probe_configuration_items_are_read_and_written_on_the_probe(self):
        xq = self.xq
        xq.AddTarget(self.board.identifier)
        names = xq.GetXQSettingList()
        self.assertIn("halt after reset", names)
        self.assertIn("jtag clock", names)
        self.assertEqual(names, sorted(names, key=str.lower))
        config = xq.GetProbeConfig()
        self.assertEqual([pair[0] for pair in config], names)
        self.assertTrue(all(isinstance(value, int) and value >= 0 for _, value in config))
        level = dict(config)["log level"]
        # Names are found whatever the case of their letters; the probe's items are 4 bytes wide.
        self.assertEqual(xq.ReadXQSetting("LOG Level"), [level, 4])
        cases = [((level + 1,), level + 1),
                 ((0x1234,), 0x1234),
                 # The element type is checked but does not narrow the value.
                 ((0x12345, 1), 0x12345),
                 ((0xFFFFFFFF, 8), 0xFFFFFFFF),
                 ((level,), level)]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                xq.WriteXQSetting("Log Level", *arguments)
                self.assertEqual(xq.ReadXQSetting("log level"), [expected, 4])
                # Read again from the probe itself.
                self.assertEqual(dict(xq.GetProbeConfig())["log level"], expected)
        self.assertFails(lambda: xq.WriteXQSetting("log level", 1, 3), XQscript.InvalidArgError,
                         "Element Type 3 is invalid. Element Type must be one of "
                         "[0, 1, 2, 4, 8, -1, -2, -4, -8, 32, 64] in parameter 'ElementType'")
        # A value the item cannot hold is refused, never cut.
        self.assertFails(lambda: xq.WriteXQSetting("log level", 1 << 32),
                         XQscript.InvalidArgError,
                         "Value does not fit in the 4-byte config item log level "
                         "in parameter 'Value'")
        self.assertEqual(xq.ReadXQSetting("log level"), [level, 4])
        for call in (lambda: xq.ReadXQSetting("no such item"),
                     lambda: xq.WriteXQSetting("no such item", 1)):
            self.assertFails(call, XQscript.InvalidArgError,
                             "Probe has no config item no such item in parameter 'Name'")

    def test_capabilities_firmware_and_comms_options(self):
        xq = self.xq
        xq.AddTarget(self.board.identifier)
        capabilities = xq.ProbeCapabilities()
        # XQ-sim's numeric capabilities reach the script as numbers, its words as texts.
        self.assertEqual(capabilities, {"command-timeout": 30000, "force-disconnect": "false"})
        version = xq.GetFirmwareVersion()
        self.assertRegex(version, r"^\d+\.\d+")
        self.assertEqual(xq.GetFirmwareVersion(self.board.identifier), version)
        self.assertEqual(xq.GetFirmwareVersion(""), version)
        self.assertIsInstance(xq.GetFirmwareFlashCode(), int)
        self.assertEqual(xq.GetFirmwareFlashCode(self.board.identifier),
                         xq.GetFirmwareFlashCode())
        self.assertFails(lambda: xq.GetFirmwareVersion("bogus probe"), XQscript.InvalidArgError,
                         "Invalid target identifier 'bogus probe'")
        self.assertFails(lambda: xq.GetFirmwareFlashCode(DEMO), XQscript.TargetInvalid,
                         "Not connected to probe " + DEMO)
        for kind in ("XQ-ext", DEMO, "gdbserver"):
            with self.subTest(kind=kind):
                full = xq.GetCommsOptions(kind, True)
                self.assertEqual(xq.GetCommsOptions(kind),
                                 {name: text.splitlines()[0] if text else text
                                  for name, text in full.items()})
        # A gdbserver target's two options, with their defaults.
        self.assertEqual(xq.GetCommsOptions("gdbserver"),
                         {"default-target-type": "none", "endian": "big"})

    def test_jtag_clock_and_configure_target_on_a_real_probe(self):
        xq = self.xq
        [target] = xq.AddTarget(self.real.identifier)
        # The fraction is dropped; the probe keeps the clock in Hz.
        self.assertEqual(xq.SetJTAGClock(1000.9), 1000.0)
        self.assertEqual(xq.GetJTAGClock(), 1000.0)
        self.assertEqual(xq.ReadXQSetting("JTAG Clock"), [1000000, 4])
        for rate in (-1.0, float("nan"), float("inf"), 2.0 ** 40):
            with self.subTest(rate=rate):
                self.assertFails(lambda: xq.SetJTAGClock(rate), XQscript.InvalidArgError,
                                 "Invalid JTAG clock rate in parameter 'kHz'")
        self.assertEqual(xq.GetJTAGClock(), 1000.0)
        # Code 7 of the clock table is the slowest rate, 156 kHz.
        xq.ConfigureTarget(target, False, True, 0, 7)
        self.assertEqual(xq.GetJTAGClock(), 156.0)
        self.assertEqual(xq.ReadXQSetting("Halt after reset"), [1, 4])
        xq.ConfigureTarget(target, False, False, 0)
        self.assertEqual(xq.ReadXQSetting("Halt after reset"), [0, 4])
        self.assertEqual(xq.GetJTAGClock(), 156.0)
        self.assertFails(lambda: xq.ConfigureTarget(target, False, True, 0, 8),
                         XQscript.InvalidArgError,
                         "JtagFreq must be in range [0, 8) in parameter 'JtagFreq'")
        self.assertEqual(xq.ReadXQSetting("Halt after reset"), [0, 4])

    def test_refusals_on_probes_without_a_clock_or_teams(self):
        xq = self.xq
        [simulated] = xq.AddTarget(self.board.identifier)[:1]
        [demo] = xq.AddTarget(DEMO)
        for target, probe in ((simulated, self.board.identifier), (demo, DEMO)):
            with self.subTest(probe=probe):
                xq.SelectTarget(target)
                self.assertFails(lambda: xq.SetJTAGClock(1000), XQscript.Error,
                                 "Can't set JTAG Clock on " + probe)
                self.assertFails(xq.GetJTAGClock, XQscript.Error,
                                 "Can't get JTAG Clock on " + probe)
                self.assertFails(lambda: xq.ConfigureTarget(target, False, True, 0, 1),
                                 XQscript.Error, "ConfigureTarget with a JtagFreq value does not "
                                 "work with non-real probes.")
                self.assertFails(lambda: xq.ConfigureTarget(target, False, True, 1),
                                 XQscript.Error, "Debug support is not enabled on this target.")
        # The demonstration probe has no items at all, "Halt after reset" included.
        xq.SelectTarget(demo)
        xq.ConfigureTarget(demo, False, True, 0)
        self.assertEqual(xq.GetXQSettingList(), [])
        self.assertEqual(xq.GetProbeConfig(), [])
        self.assertEqual(xq.ListTeams(), {})
        self.assertFails(lambda: xq.CreateTeam([demo, demo]), XQscript.TargetNotFound,
                         "This comms type does not support Teams")
        # The simulated board's "Halt after reset" is written, whatever the case of its name.
        xq.SelectTarget(simulated)
        xq.ConfigureTarget(simulated, False, True, 0)
        self.assertEqual(xq.ReadXQSetting("halt after reset"), [1, 4])
        xq.ConfigureTarget(simulated, False, False, 0)
        self.assertEqual(xq.ReadXQSetting("halt after reset"), [0, 4])

    def test_a_team_of_two_cores(self):
        xq = self.xq
        targets = xq.AddTarget(self.board.identifier)
        self.assertEqual(len(targets), 2)
        self.assertEqual(xq.ListTeams(), {})
        pair = xq.CreateTeam(targets)
        self.assertRegex(pair, r"^team\d+$")
        self.assertEqual(xq.ListTeams(), {pair: targets})
        # A team of one is the probe's alone.
        single = xq.CreateTeam([targets[1]], True)
        self.assertNotEqual(single, pair)
        self.assertEqual(xq.ListTeams(), {pair: targets, single: [targets[1]]})
        # Names that name no team number, digits beyond 32 bits and digits that would wrap round
        # onto every team among them, delete nothing.
        for text in ("team", "Team1", "TEAM1", pair + "x", "team-1", "all teams",
                     "team4294967296", "team4294967295", "team2147483648"):
            with self.subTest(text=text):
                self.assertFails(lambda: xq.DeleteTeam(text), XQscript.InvalidArgError,
                                 "Badly formatted team id: %s in parameter 'team_id'" % text)
                self.assertEqual(xq.ListTeams(), {pair: targets, single: [targets[1]]})
        xq.DeleteTeam(pair)
        self.assertEqual(xq.ListTeams(), {single: [targets[1]]})
        again = xq.CreateTeam(targets)
        self.assertEqual(xq.ListTeams(), {again: targets, single: [targets[1]]})
        xq.DeleteTeam("all")
        self.assertEqual(xq.ListTeams(), {})
        # A text names one member, not one member per character.
        lone = xq.CreateTeam(targets[1])
        self.assertEqual(xq.ListTeams(), {lone: [targets[1]]})
        xq.DeleteTeam(lone)
        self.assertEqual(xq.ListTeams(), {})
        unknown = targets[0].replace("s0c0t0", "s7c0t0")
        self.assertFails(lambda: xq.CreateTeam([targets[0], unknown]), XQscript.TargetInvalid,
                         "Invalid Target")
        self.assertEqual(xq.ListTeams(), {})

    def test_a_shared_team_across_the_two_cores(self):
        """The registry links the second core's thread to the first's breakpoints and unlinks it
        again when the team goes (each core is a SoC of its own, with a breakpoint manager of its
        own); the probe's teams follow the script's calls throughout."""
        xq = self.xq
        targets = xq.AddTarget(self.board.identifier)
        self.assertEqual(len(targets), 2)
        shared = xq.CreateTeam(targets, True)
        self.assertEqual(xq.ListTeams(), {shared: targets})
        xq.DeleteTeam(shared)
        self.assertEqual(xq.ListTeams(), {})
        # Led by the other core, then by the first again under the probe's next number.
        led = xq.CreateTeam([targets[1], targets[0]], True)
        self.assertEqual({led: sorted(xq.ListTeams()[led])}, {led: sorted(targets)})
        xq.DeleteTeam(led)
        again = xq.CreateTeam(targets, False)
        self.assertEqual(xq.ListTeams(), {again: targets})
        xq.DeleteTeam("all")
        self.assertEqual(xq.ListTeams(), {})
        # The cores still run and stop one by one.
        for target in targets:
            with self.subTest(target=target):
                xq.SelectTarget(target)
                xq.Stop()
                self.assertFalse(xq.IsRunning())

    def test_startup_options(self):
        xq = self.xq
        xq.AddTarget(self.board.identifier)
        self.assertEqual(xq.GetStartupOptions(),
                         [["UHI command line boot (Status.BEV = 1)", 0x1000000, True],
                          ["None", 0, False]])
        xq.AddTarget("demo ARM board")
        xq.SelectTarget("demo ARM board s0c0t0")
        self.assertEqual(xq.GetStartupOptions(), [["None", 0, False]])

    def test_debugger_settings(self):
        xq = self.xq
        self.assertEqual(xq.GetDebuggerSettings(), [["ReadCodeDataFromPFileMode", 1]])
        try:
            xq.SetDebuggerSetting("ReadCodeDataFromPFileMode", -7)
            self.assertEqual(xq.GetDebuggerSettings(), [["ReadCodeDataFromPFileMode", -7]])
        finally:
            xq.SetDebuggerSetting("ReadCodeDataFromPFileMode", 1)
        for name in ("readcodedatafrompfilemode", "NoSuchSetting", ""):
            with self.subTest(name=name):
                self.assertFails(lambda: xq.SetDebuggerSetting(name, 0), XQscript.InvalidArgError,
                                 "No debugger setting with the name %s in parameter 'setting'"
                                 % name)
        self.assertEqual(xq.GetDebuggerSettings(), [["ReadCodeDataFromPFileMode", 1]])

    def test_user_settings_are_read_from_the_users_files(self):
        xq = self.xq
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.config, "script_values_config"), "w") as stored:
            stored.write("[Probe]\nname = a value\ncount = 12\n")
        self.assertEqual(xq.ReadSetting("Script Values", "Probe", "name", None), "a value")
        self.assertEqual(xq.ReadSetting("Script Values", "Probe", "count", 0), "12")
        # Whatever is missing, the default comes back as it was given.
        fallback = [1, "two"]
        for arguments in (("Script Values", "Probe", "missing"),
                          ("Script Values", "Elsewhere", "name"),
                          ("No Such File", "Probe", "name")):
            with self.subTest(arguments=arguments):
                self.assertEqual(xq.ReadSetting(*arguments, fallback), fallback)
                self.assertIsNone(xq.ReadSetting(*arguments, None))
                self.assertEqual(xq.ReadSetting(*arguments, 3.5), 3.5)

    def test_board_support_file_choices(self):
        xq = self.xq
        probe = self.board.identifier
        xq.AddTarget(probe)
        self.assertEqual(xq.GetZIZSettings(probe), [False, []])
        info = xq.GetBoardFileInfo(probe)
        self.assertEqual(info[0], "default")
        self.assertEqual(len(info), 2)
        self.assertEqual(len(info[1]), len(IDCODES))
        self.assertTrue(all(isinstance(text, str) and text for text in info[1]))
        try:
            xq.SetZIZSettings(probe, True, ["first.xml", "second.xml"])
            self.assertEqual(xq.GetZIZSettings(probe), [True, ["first.xml", "second.xml"]])
            self.assertEqual(xq.GetBoardFileInfo(probe), ["user", info[1], "first.xml"])
            self.assertFails(lambda: xq.SetZIZSettings(probe, True, "first.xml"),
                             XQscript.InvalidConversion,
                             "Can't convert string to list of elements of size 4 in parameter 'files'")
            self.assertEqual(xq.GetZIZSettings(probe), [True, ["first.xml", "second.xml"]])
            # Another probe keeps its own choice.
            self.assertEqual(xq.GetZIZSettings(DEMO), [False, []])
        finally:
            xq.SetZIZSettings(probe, False, [])
        self.assertEqual(xq.GetBoardFileInfo(probe), info)
        self.assertIsInstance(xq.GetZIZFilename(), str)
        self.assertFalse(xq.HaveZIZFilesChanged(probe))
        xq.ResetZIZFilesChanged(probe)
        xq.ReloadZIZFiles(probe, None)
        self.assertFalse(xq.HaveZIZFilesChanged(probe))
        # A probe with no cores has no changed files.
        self.assertFalse(xq.HaveZIZFilesChanged(DEMO))
        for call in (lambda: xq.GetZIZSettings("bogus probe"),
                     lambda: xq.SetZIZSettings("bogus probe", False, []),
                     lambda: xq.HaveZIZFilesChanged("bogus probe")):
            self.assertFails(call, XQscript.InvalidArgError,
                             "Invalid target identifier 'bogus probe'")


if __name__ == "__main__":
    unittest.main()
