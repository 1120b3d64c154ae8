"""A host session with XQ-sim serving a simulated MIPS target over the MDI links: XQ-sim starts
the stand-in simulator from a simulator home ("mdi_tulk") or reaches one that runs already
("mdi_remote_tulk"), loads the stand-in MDI library and serves the simulator's core through the
MIPS processor. Raw frames over a TCP socket; the server must go on serving after each failure.

Arguments: the XQ-sim program, the stand-in simulator, the stand-in library, the library that
lacks an entry point, the LSan suppressions file.
"""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

XQ_SIM, TULK, LIBRARY, INCOMPLETE, LSAN_SUPPRESSIONS = sys.argv[1:6]
del sys.argv[1:6]


def make_home(folder, library=LIBRARY):
    bin_folder = os.path.join(folder, "bin", "Linux32")
    os.makedirs(bin_folder)
    os.symlink(TULK, os.path.join(bin_folder, "mips-tulk"))
    os.symlink(library, os.path.join(bin_folder, "libMDI_RSPMIPS.so"))
    return folder


class server:
    """XQ-sim with one MDI target setting, and one connected host."""

    def __init__(self, sim, home, extra_env=None):
        self.home = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=self.home.name, ZELKIN_USER_CONFIG=self.home.name,
                   LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS)
        env.update(extra_env or {})
        self.process = subprocess.Popen(
            [XQ_SIM, "-name=session", "-sim=" + sim, "-imperas-home=" + home,
             "-disconnect-latency=infinite"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        port = None
        self.output = []
        for line in self.process.stdout:
            self.output.append(line.decode(errors="replace"))
            found = re.search(r"Listening on port (\d+)", self.output[-1])
            if found:
                port = int(found.group(1))
                break
        if port is None:
            raise RuntimeError("XQ-sim did not start:\n" + "".join(self.output))
        self.tag = 0
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.settimeout(30)
        user = (os.environ.get("USER", "root") + "@localhost").encode()
        self.socket.sendall(struct.pack(">HHI8x256sQ256sI", 540, 1, 0x0A0B0C0D, user, 4242,
                                        b"session", 0))
        reply = self.receive(536)
        assert reply[10:12] == b"\0\0", reply[:16]

    def receive(self, count):
        data = b""
        while len(data) < count:
            chunk = self.socket.recv(count - len(data))
            if not chunk:
                raise RuntimeError("the server closed the connection")
            data += chunk
        return data

    def command(self, number, payload=b"", thread=0, flags=0):
        self.tag += 1
        frame = struct.pack(">HHIHHHH", 16 + len(payload), number, self.tag, flags, 0, 0,
                            thread) + payload
        self.socket.sendall(frame)
        head = self.receive(2)
        total = struct.unpack(">H", head)[0]
        return head + self.receive(total - 2)

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.communicate(timeout=30)
        self.home.cleanup()


def status(reply):
    return reply[10], reply[11]


def error_text(reply):
    return reply[16:].split(b"\0")[0].decode(errors="replace")


def payload(reply):
    return reply[16:struct.unpack(">H", reply[:2])[0]]


def memory_request(address, element_size, count, data=b"", memory_type=0):
    return struct.pack(">8xIIIIQ", memory_type, 0, element_size, count, address) + data


def register_request(indexes, values=()):
    return (struct.pack(">8xI", len(indexes)) +
            b"".join(struct.pack("<II", i, 4) for i in indexes) +
            b"".join(struct.pack("<I", v) for v in values))


def diagnostic_file(host, name, offset=0, maximum=60000):
    reply = host.command(15, struct.pack(">II", offset, maximum) + name.encode() + b"\0")
    assert status(reply) == (0, 0), error_text(reply)
    return payload(reply)[4:].split(b"\0")[0].decode(errors="replace")


class MdiSessionTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def serve(self, sim, home=None, extra_env=None):
        host = server(sim, home or make_home(os.path.join(self.folder.name, "home")), extra_env)
        self.addCleanup(host.close)
        return host

    def assert_ok(self, reply):
        self.assertEqual(status(reply), (0, 0), error_text(reply))
        return reply

    def assert_serving(self, host):
        self.assert_ok(host.command(12))

    def test_started_simulator_serves_its_core(self):
        host = self.serve("mdi_tulk:Default/")
        self.assert_ok(host.command(6))
        tdd = payload(self.assert_ok(host.command(4)))
        soc_count = struct.unpack("<I", tdd[8:12])[0]
        self.assertEqual(soc_count, 1)
        trace = diagnostic_file(host, "XQ Trace Log")
        self.assertIn("MDIConnect succeeded", trace)
        self.assert_serving(host)

    def check_memory_and_registers(self, host):
        self.assert_ok(host.command(6))
        data = bytes(range(1, 65))
        self.assert_ok(host.command(37, memory_request(0x80001000, 4, 16, data)))
        self.assertEqual(payload(self.assert_ok(host.command(36, memory_request(0x80001000, 4,
                                                                                16)))), data)
        # The kernel segments show the same physical bytes.
        self.assertEqual(payload(self.assert_ok(host.command(36, memory_request(0xA0001000, 4,
                                                                                16)))), data)
        self.assert_ok(host.command(41, register_request([5, 6], [0x12345678, 0x9ABCDEF0])))
        self.assertEqual(payload(self.assert_ok(host.command(42, register_request([5, 6, 7])))),
                         struct.pack("<III", 0x12345678, 0x9ABCDEF0, 0))

    def test_started_simulator_memory_registers_and_hard_reset(self):
        host = self.serve("mdi_tulk:Default/")
        self.check_memory_and_registers(host)
        # A hard reset stops the simulator and starts a fresh one.
        self.assert_ok(host.command(32, struct.pack(">I", 2)))
        self.assertEqual(payload(self.assert_ok(host.command(36, memory_request(0x80001000, 4,
                                                                                1)))), bytes(4))
        self.assertEqual(diagnostic_file(host, "XQ Trace Log").count("Info (GDBT_WAIT)"), 2)
        self.assert_serving(host)

    def test_remote_simulator(self):
        home = make_home(os.path.join(self.folder.name, "home"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        simulator = subprocess.Popen([TULK], stdout=subprocess.PIPE,
                                     env=dict(os.environ, IMPERAS_MDI_PORT=str(port)))
        self.addCleanup(simulator.wait)
        self.addCleanup(simulator.kill)
        self.addCleanup(simulator.stdout.close)
        for line in simulator.stdout:
            if b"Info (GDBT_WAIT)" in line:
                break
        host = self.serve("mdi_remote_tulk:localhost:%d" % port, home)
        self.check_memory_and_registers(host)
        self.assertIn("Connecting to simulator on localhost:%d" % port,
                      diagnostic_file(host, "XQ Trace Log"))

    def test_failures_to_attach_are_reported_and_the_server_keeps_serving(self):
        incomplete_home = make_home(os.path.join(self.folder.name, "incomplete"), INCOMPLETE)
        cases = [
            ("version above", "mdi_tulk:Default/", None, {"FAKE_MDI_VERSION": "0x20021:0x20030"},
             "MDI Version invalid"),
            ("missing entry point", "mdi_tulk:Default/", incomplete_home, {},
             "MDIGetStopWatchMode"),
            ("no simulator", "mdi_tulk:Default/", os.path.join(self.folder.name, "none"), {},
             "Simulator process could not be found"),
            ("simulator exits", "mdi_tulk:Default/", None, {"FAKE_TULK_MODE": "exit:3"},
             "Tulk closed with error code=3 before signalling readiness"),
            ("nothing listens", "mdi_remote_tulk:localhost:1", None, {},
             "Failed to attach to mdi_remote_tulk:localhost:1"),
        ]
        for name, sim, home, env, expected in cases:
            with self.subTest(name):
                folder = os.path.join(self.folder.name, name.replace(" ", "_"))
                host = server(sim, home or make_home(folder), env)
                try:
                    reply = host.command(6)
                    errors = diagnostic_file(host, "XQ Errors Log") + \
                        diagnostic_file(host, "XQ Trace Log")
                    self.assertIn(expected, errors + error_text(reply))
                    self.assert_serving(host)
                finally:
                    host.close()


if __name__ == "__main__":
    unittest.main()
