"""XQ's probe discovery and probe maintenance from python3: XQ-sim found through the same-host
service registry with its address and port, the simulators installed for the user, and the
probe-level actions on XQ-sim serving the simulated board without adding it to the target list.
"""
import os
import shutil
import tempfile
import unittest

# The protocol client reads where the user's simulators are when it starts: this process gets
# a configuration of its own before anything loads it.
CONFIG = tempfile.mkdtemp(prefix="xq_probe_discovery_")
os.environ["ZELKIN_USER_CONFIG"] = CONFIG

import XQscript  # noqa: E402
from xq_sim_fixture import EachBoard  # noqa: E402


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


class Progress:
    """A progress object that keeps the messages it is given."""

    def __init__(self):
        self.messages = []

    def should_continue(self):
        return True

    def set_percentage(self, percent):
        pass

    def add_message(self, text):
        self.messages.append(text)

    def enable_progress(self, on):
        pass


class XqSimDiscoveryTest(EachBoard, unittest.TestCase):
    """One XQ-sim publishing an identifier of its own kind, one publishing a BusBlaster."""

    board_variants = ({"kind": "XQ-sim"}, {"kind": "BusBlaster"})

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.sim, cls.blaster = cls.boards

    def setUp(self):
        self.xq = XQscript.CreateXQ()

    def entry(self, board):
        return [board.identifier, "127.0.0.1", board.port]

    def test_xq_sim_is_found_with_its_address_and_port(self):
        for arguments in (("XQ-sim",), ("xqsim",), ("XQ-sim", {}), ("XQ-sim", []),
                          ("XQ-sim", [["unused", "1"]])):
            with self.subTest(arguments=arguments):
                found = [list(e) for e in self.xq.DiscoverProbes(*arguments)]
                self.assertIn(self.entry(self.sim), found)
                # Only servers of the kind asked for are listed.
                self.assertNotIn(self.entry(self.blaster), found)
                for identifier, address, port in found:
                    self.assertTrue(identifier.startswith("XQ-sim "), identifier)
                    self.assertEqual(address, "127.0.0.1")
                    self.assertGreater(port, 0)

    def test_the_default_search_lists_published_busblasters_with_their_ports(self):
        for arguments in ((), ("",), ("no such kind",)):
            with self.subTest(arguments=arguments):
                found = [list(e) for e in self.xq.DiscoverProbes(*arguments)]
                self.assertIn(self.entry(self.blaster), found)
                self.assertNotIn(self.entry(self.sim), found)

    def test_a_discovered_xq_sim_is_reached_by_the_identifier_found(self):
        # Other XQ-sim servers of this host may be listed too.
        found = [e for e in self.xq.DiscoverProbes("XQ-sim") if e[2] == self.sim.port]
        self.assertEqual(len(found), 1)
        self.assertTrue(XQscript.XQtiny(found[0][0]).GetXQMode())

    def test_malformed_options_are_refused(self):
        # A text is neither a mapping nor a list of pairs: it is no search location here.
        for options, length in (([("only-one",)], 1), ([("a", "b", "c")], 3),
                                ("search-location", 1)):
            with self.subTest(options=options):
                with self.assertRaises(XQscript.Error) as caught:
                    self.xq.DiscoverProbes("XQ-sim", options)
                self.assertIn("Conversion to pair : Invalid length (expecting 2 got %d)"
                              % length, str(caught.exception))

    def test_force_disconnect_leaves_the_probe_free_and_unlisted(self):
        progress = Progress()
        for arguments in ((self.sim.identifier,), (self.sim.identifier, None),
                          (self.sim.identifier, {}, progress)):
            with self.subTest(arguments=arguments):
                self.assertIsNone(self.xq.ForceDisconnectOwner(*arguments))
        # The progress heard the connection, which asked XQ-sim to drop its owner.
        connects = [m for m in progress.messages if "] connect(" in m]
        self.assertEqual(len(connects), 1, progress.messages)
        self.assertIn("force_disconnect:1", connects[0])
        self.assertEqual(self.xq.GetConnectedProbes(), [])
        # The probe is free: a new owner connects at once.
        XQscript.XQtiny(self.sim.identifier)

    def test_a_probe_is_reset_without_joining_the_target_list(self):
        progress = Progress()
        self.assertIsNone(self.xq.XQResetUnconnectedTarget(self.sim.identifier, {}, progress))
        self.assertIsNone(self.xq.XQResetUnconnectedTarget(self.sim.identifier))
        requests = [m.split("] ", 1)[1] for m in progress.messages if "] reset" in m]
        self.assertEqual(requests[0], "reset(reset_type=probe)")
        self.assertTrue(requests[1].startswith("reset -> ()"), requests)
        connect = next(m for m in progress.messages if "] connect(" in m)
        self.assertIn("force_disconnect:0", connect)
        self.assertEqual(self.xq.GetConnectedProbes(), [])
        self.assertEqual(self.xq.GetAllTargets(), [])

    def test_probe_actions_refuse_texts_that_name_no_probe(self):
        for action in (self.xq.ForceDisconnectOwner, self.xq.XQResetUnconnectedTarget):
            with self.subTest(action=action.__name__):
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    action("bogus probe")
                self.assertEqual(str(caught.exception),
                                 "Invalid target identifier 'bogus probe' in parameter 'probe'")

    def test_a_probe_no_server_publishes_cannot_be_acted_on(self):
        absent = "XQ-sim nobody-%d" % os.getpid()
        for action in (self.xq.ForceDisconnectOwner, self.xq.XQResetUnconnectedTarget):
            with self.subTest(action=action.__name__):
                with self.assertRaises(XQscript.Error) as caught:
                    action(absent, None, Progress())
                self.assertIn("No running XQ-sim publishes '%s'" % absent,
                              str(caught.exception))


class ConfiguredSimulatorsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.directory = os.path.join(CONFIG, "simulators")

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def test_the_installed_simulators_are_listed_as_they_are_now(self):
        self.assertEqual(self.xq.GetConfiguredSimulators(), [])
        os.makedirs(self.directory)
        with open(os.path.join(self.directory, "lab.ini"), "w") as description:
            description.write("[Simulator Lab 1]\nziz=one\n[not a probe]\n[Simulator Lab 2]\n")
        self.assertEqual(sorted(self.xq.GetConfiguredSimulators()),
                         ["Simulator Lab 1", "Simulator Lab 2"])
        found = [list(e) for e in self.xq.DiscoverProbes("Simulator")]
        self.assertIn(["Simulator Lab 1", "127.0.0.1", 0], found)
        shutil.rmtree(self.directory)
        self.assertEqual(self.xq.GetConfiguredSimulators(), [])


if __name__ == "__main__":
    unittest.main()
