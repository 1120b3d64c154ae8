"""The Python face of the fault proxy, between gdb-multiarch and qemu-mips's stub (which keeps
acknowledgements): passing through, and with the faults gdb recovers from, gdb sees what it sees
talking to the stub directly; the faults show in the counts and the log."""
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))
from rsp_fault_proxy import FaultProxy  # noqa: E402
import rsp_fault_proxy_paths  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(here)), "gdb_fixture"))
from gdb_servers import GdbServer, gdb_remote_answers, paths  # noqa: E402

SESSION = ["x/8xw &fixture_words", "break fixture_tick", "continue", "continue", "info registers",
           "bt", "print fixture_ticks", "delete", "continue"]


def session(address):
    return gdb_remote_answers(paths.MIPS_STATIC_PROGRAM, address, SESSION)


class FaultProxyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_STATIC_PROGRAM) as server:
            cls.direct = session(server.address)

    def test_direct_session_is_the_fixture(self):
        self.assertIn("Breakpoint 1, fixture_tick (n=2)", self.direct[3])
        self.assertEqual(self.direct[6], "$1 = 1\n")
        self.assertIn("exited with code 017", self.direct[8])

    def check(self, faults, exactly, at_least, logged):
        with GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_STATIC_PROGRAM) as server:
            with FaultProxy(server.address, faults) as proxy:
                self.assertEqual(session(proxy.address), self.direct)
                counts = proxy.counts()
                for name, value in exactly.items():
                    self.assertEqual(counts[name], value, name)
                for name, value in at_least.items():
                    self.assertGreaterEqual(counts[name], value, name)
                self.assertIn(logged, proxy.log())
                return counts

    def test_pass_through(self):
        counts = self.check([], {"connections": 1, "checksum": 0}, {"client_packets": 10},
                            "\nC $qSupported:")
        # Acknowledgement mode throughout: gdb acknowledges every packet of the stub, after a "+"
        # of its own on connecting.
        self.assertEqual(counts["client_acks"], counts["server_packets"] + 1)
        self.assertEqual(counts["server_acks"], counts["client_packets"])

    def test_recoverable_faults(self):
        cases = [
            (["checksum=3@g"], {"checksum": 3}, {"client_nacks": 3}, "F checksum\n"),
            (["nack=2@m"], {"nack": 2}, {}, "\nP>C -\n"),
            (["split=5"], {}, {"split": 20, "split_writes": 100}, "F split "),
            (["rle"], {}, {"rle": 20, "rle_runs": 10}, "F rle "),
        ]
        for faults, exactly, at_least, logged in cases:
            with self.subTest(faults=faults):
                self.check(faults, exactly, at_least, logged)

    def test_control_commands(self):
        with GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_STATIC_PROGRAM) as server:
            with FaultProxy(server.address) as proxy:
                self.assertEqual(proxy.ask("fault split"), "error split needs a size")
                self.assertEqual(proxy.ask("fault pad=8@m"), "ok")
                self.assertEqual(proxy.ask("nonsense"), "error unknown command nonsense")
                self.assertEqual(proxy.ask("clear"), "ok")


if __name__ == "__main__":
    unittest.main()
