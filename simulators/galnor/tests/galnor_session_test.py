"""Korva cores of the Galnor connection library end to end: XQ-sim loads the stand-in
libGalnorDyn.so for "-sim=galnor:<name>", the Korva simulator processors serve its cores, and the
host reads their description, memory and registers by raw frames over TCP. Failing library calls
get error replies and the server goes on serving.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file.
"""

import os
import struct
import sys
import unittest

# The simulator target session's test brings the server and host of these sessions; importing it
# takes the three arguments. Its "-sim" option is overridden by the one given here.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "target", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "cores", "korva", "korva_sim", "tests"))
import sim_target_session_test as session  # noqa: E402
# The register requests of the Korva processors' own session test.
from korva_sim_session_test import register_request  # noqa: E402

status = session.status
error_text = session.error_text
payload = session.payload

# Two recent cores (version in the identification word, version in the thread-enable word) and
# one too old to serve.
CORES = "KorvaA=1/0x01020000;KorvaB=0x01030873/0;KorvaOld=1/0x0101ffff"
D0_3 = 83
A1_2 = 66


class GalnorSessionTest(unittest.TestCase):
    def session(self, fail=None, cores=CORES):
        os.environ["GALNOR_STAND_IN_CORES"] = cores
        if fail is None:
            os.environ.pop("GALNOR_STAND_IN_FAIL", None)
        else:
            os.environ["GALNOR_STAND_IN_FAIL"] = fail
        host = session.server("-sim=galnor:board", "-use-read-write-registers=true")
        self.addCleanup(host.close)
        return host

    def ok(self, reply):
        self.assertEqual(status(reply), (0, 0), error_text(reply))
        return reply

    def assert_serving(self, host):
        self.ok(host.command(12))

    def core_records(self, host):
        self.ok(host.command(6))
        tdd = payload(self.ok(host.command(4)))
        everything = struct.unpack("<%dI" % (len(tdd) // 4), tdd)
        self.assertEqual(everything[2], 1)
        soc = everything[0] // 4
        count = everything[soc + 6]
        records = []
        at = soc + everything[soc] // 4
        for _ in range(count):
            size = everything[at] & ~3
            records.append(everything[at:at + size // 4])
            at += size // 4
        return records

    def test_the_recent_cores_are_korva_targets(self):
        host = self.session()
        records = self.core_records(host)
        self.assertEqual(len(records), 2)
        # Korva IP (1.2) and Pyrn 2 (1.3) records of the Korva processors.
        self.assertEqual([r[1] for r in records], [1, 2])

    def test_memory_of_each_core(self):
        host = self.session()
        for core in (0, 1):
            data = struct.pack("<II", 0xCAFEF00D, 0x01020300 + core)
            self.ok(host.command(37, session.memory_request(0x08000100, 4, 2, data), core=core))
            read = self.ok(host.command(36, session.memory_request(0x08000100, 4, 2), core=core))
            self.assertEqual(payload(read), data)
        # Each core keeps its own memory.
        read = self.ok(host.command(36, session.memory_request(0x08000100, 4, 2), core=0))
        self.assertEqual(payload(read), struct.pack("<II", 0xCAFEF00D, 0x01020300))

    def test_registers_through_the_library(self):
        host = self.session()
        for core, values in ((0, [0x12345678, 0x9ABCDEF0]), (1, [0x0BADCAFE, 0x00C0FFEE])):
            self.ok(host.command(41, register_request([D0_3, A1_2], values), core=core))
        for core, values in ((0, [0x12345678, 0x9ABCDEF0]), (1, [0x0BADCAFE, 0x00C0FFEE])):
            data = payload(self.ok(host.command(42, register_request([D0_3, A1_2]), core=core)))
            self.assertEqual(list(struct.unpack("<2I", data)), values)

    def test_failing_requests_get_error_replies_and_the_server_serves_on(self):
        # The library fails one kind of request (the cores are found by block reads); a request
        # of another kind still works.
        def write_memory(host):
            return host.command(37, session.memory_request(0x08000100, 4, 1, b"\1\2\3\4"))

        def read_memory(host):
            return host.command(36, session.memory_request(0x08000100, 4, 1))

        def read_register(host):
            return host.command(42, register_request([D0_3]))

        def write_register(host):
            return host.command(41, register_request([D0_3], [1]))

        cases = [
            # The processor writes to the core for every request: each one fails alike.
            ("writeblock=-99", write_memory, "(Unknown error)", None),
            ("writereg=-16", write_register, "Simulator is in use", read_memory),
            ("readreg=-12", read_register, "(TIMEOUT : Command timed out)", read_memory),
        ]
        for fail, request, text, other in cases:
            with self.subTest(fail):
                host = self.session(fail)
                self.assertEqual(len(self.core_records(host)), 2)
                reply = request(host)
                self.assertNotEqual(status(reply), (0, 0))
                self.assertTrue(error_text(reply).endswith(text), error_text(reply))
                self.assert_serving(host)
                if other is not None:
                    self.ok(other(host))
                else:
                    self.assertEqual(error_text(request(host)), error_text(reply))

    def test_a_connection_that_fails_leaves_no_targets_and_the_server_serves_on(self):
        for fail in ("connect=-99", "explore=-6", "readblock=-99"):
            with self.subTest(fail):
                host = self.session(fail)
                self.assert_serving(host)
                reply = host.command(36, session.memory_request(0x08000100, 4, 1))
                self.assertNotEqual(status(reply), (0, 0))
                self.assert_serving(host)


if __name__ == "__main__":
    unittest.main()
