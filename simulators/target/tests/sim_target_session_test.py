"""A host session with XQ-sim serving a simulator target: XQ-sim loads the stand-in XQtiny
library, whose memory-mapped device becomes a custom register block target. Raw frames over a
TCP socket, hostile counts among them; every command must get its reply and the server must go
on serving.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file.
"""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

XQ_SIM, LIBRARY_FOLDER, LSAN_SUPPRESSIONS = sys.argv[1:4]
del sys.argv[1:4]

# The stand-in device: 64 words from 0x10000000.
WINDOW = 0x10000000
WINDOW_END = WINDOW + 64 * 4


class server:
    """XQ-sim serving the stand-in library, and one connected host."""

    def __init__(self, *options, socs="device"):
        self.home = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=self.home.name, ZELKIN_USER_CONFIG=self.home.name,
                   LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS)
        # The stand-in's cores other than the device would take the first target positions.
        env["FAKE_XQTINY_SOCS"] = socs
        self.process = subprocess.Popen(
            [XQ_SIM, "-name=session", "-sim=tiny:probe1", "-search-path=" + LIBRARY_FOLDER,
             "-disconnect-latency=infinite"] + list(options),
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

    def send_frame(self, frame):
        self.socket.sendall(frame)
        head = self.receive(2)
        total = struct.unpack(">H", head)[0]
        return head + self.receive(total - 2)

    def command(self, number, payload=b"", thread=0, flags=0, soc=0, core=0):
        # A request with the tag of the one before is a repeat and gets the same reply.
        self.tag += 1
        frame = struct.pack(">HHIHHHH", 16 + len(payload), number, self.tag, flags, soc, core,
                            thread) + payload
        return self.send_frame(frame)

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


def setting_value(reply):
    kind, size = struct.unpack(">II", reply[16:24])
    return kind, size, reply[28:28 + size]


def diagnostic_file(host, name, offset=0, maximum=4096, soc=0, core=0):
    reply = host.command(15, struct.pack(">II", offset, maximum) + name.encode() + b"\0",
                         soc=soc, core=core)
    assert status(reply) == (0, 0), error_text(reply)
    return payload(reply)[4:].split(b"\0")[0].decode()


class SimulatorTargetSessionTest(unittest.TestCase):
    def setUp(self):
        self.host = server()

    def tearDown(self):
        self.host.close()

    def assert_ok(self, reply):
        self.assertEqual(status(reply), (0, 0), error_text(reply))
        return reply

    def assert_serving(self):
        reply = self.assert_ok(self.host.command(12))
        self.assertEqual(struct.unpack(">I", reply[16:20])[0], 1)

    def test_one_target_in_the_description(self):
        self.assert_ok(self.host.command(6))
        tdd = payload(self.assert_ok(self.host.command(4)))
        soc_count = struct.unpack("<I", tdd[8:12])[0]
        core_count = struct.unpack("<I", tdd[12 + 24:12 + 28])[0]
        self.assertEqual((soc_count, core_count), (1, 1))

    def test_register_block_memory_at_the_window_edges(self):
        host = self.host
        for address, data in ((WINDOW, b"\x11\x22\x33\x44"),
                              (WINDOW_END - 4, b"\xaa\xbb\xcc\xdd")):
            self.assert_ok(host.command(37, memory_request(address, 4, 1, data)))
            self.assertEqual(payload(self.assert_ok(host.command(36, memory_request(address, 4, 1)))),
                             data)
        # Across either end of the window the device refuses.
        for address in (WINDOW - 4, WINDOW_END - 4):
            reply = host.command(36, memory_request(address, 4, 2))
            self.assertNotEqual(status(reply), (0, 0))
        self.assert_serving()

    def test_settings_round_trip(self):
        host = self.host
        reply = self.assert_ok(host.command(9, b"JTAG Clock\0"))
        self.assertEqual(setting_value(reply), (4, 4, struct.pack("<I", 10000)))
        request = struct.pack(">III", 4, 4, 0) + struct.pack("<I", 12345) + b"JTAG Clock\0"
        self.assert_ok(host.command(10, request))
        reply = self.assert_ok(host.command(9, b"JTAG Clock\0"))
        self.assertEqual(setting_value(reply), (4, 4, struct.pack("<I", 12345)))
        names = payload(self.assert_ok(host.command(8, b"\0\0\0\0"))).decode().split("\n")
        for name in ("Idle Polling Enabled", "JTAG Clock", "Timeout Scale", "Verbose Logging"):
            self.assertIn(name, names)

    def test_diagnostic_files(self):
        names = payload(self.assert_ok(self.host.command(14, b"\0\0\x10\0"))).decode()
        for name in ("Target Memory Configuration", "XQ Boot Log", "XQ Trace Log",
                     "XQ Warnings Log", "XQ Errors Log"):
            self.assertIn(name, names)
        self.assertNotEqual(diagnostic_file(self.host, "Target Memory Configuration"), "")
        # The connection was logged; a failed access shows among the errors.
        self.assertIn("Connected To Memory Mapped Device",
                      diagnostic_file(self.host, "XQ Trace Log", maximum=60000))
        self.assertNotEqual(status(self.host.command(36, memory_request(WINDOW_END, 4, 1))), (0, 0))
        for name in ("XQ Boot Log", "XQ Warnings Log", "XQ Errors Log"):
            diagnostic_file(self.host, name, maximum=60000)
        self.assertIn("Simulator exception:XQtiny read 0 bytes",
                      diagnostic_file(self.host, "XQ Errors Log", maximum=60000))

    def test_reset_types(self):
        host = self.host
        outcomes = {}
        for reset_type in range(10):
            reply = host.command(32, struct.pack(">I", reset_type))
            outcomes[reset_type] = (status(reply), error_text(reply) if reply[11] else "")
            self.assert_serving()
        for reset_type in range(7):
            self.assertEqual(outcomes[reset_type], ((0, 0), ""))
        for reset_type in (7, 8, 9):
            self.assertEqual(outcomes[reset_type],
                             ((2, 3), "Unsuppored reset type %d" % reset_type))
        # The target is still there after every reset.
        self.assert_ok(host.command(36, memory_request(WINDOW, 4, 1)))

    def test_enable_core(self):
        host = self.host
        self.assert_ok(host.command(13, struct.pack(">I", 0)))
        reply = host.command(36, memory_request(WINDOW, 4, 1))
        self.assertEqual((status(reply), error_text(reply)),
                         ((2, 9), "Command not available when the core is disabled"))
        self.assert_ok(host.command(49))
        self.assert_ok(host.command(13, struct.pack(">I", 1)))
        self.assert_ok(host.command(36, memory_request(WINDOW, 4, 1)))

    def test_hostile_counts_get_error_replies(self):
        host = self.host
        register_list = struct.pack(">III", 0, 0, 100000) + b"\0" * 800
        cases = [
            ("element count", 36, memory_request(WINDOW, 4, 0xFFFFFFFF), 0),
            ("element size and count", 36, memory_request(WINDOW, 0x10000, 0x10000), 0),
            ("write count", 37, memory_request(WINDOW, 4, 0xFFFFFFFF, b"\0" * 8), 0),
            ("register entries", 42, register_list, 0),
            ("register write entries", 41, register_list, 0),
            ("context size", 43, struct.pack(">IIIH", 0, 0, 0, 65535), 0),
            ("write context size", 44, struct.pack(">IIIH", 0, 0, 0, 65535) + b"\0" * 8, 0),
            ("scan bits", 16, struct.pack(">III", 0, 0xFFFFFFFF, 0xFFFFFFFF) + b"\0" * 4, 0),
            ("setting size", 10, struct.pack(">III", 4, 0xFFFFFFFF, 0) + b"x\0", 0),
            ("thread 9", 36, memory_request(WINDOW, 4, 1), 9),
        ]
        for name, number, request, thread in cases:
            with self.subTest(name):
                reply = host.command(number, request, thread=thread)
                self.assertEqual(reply[2:4], struct.pack(">H", number))
                self.assertEqual(reply[10], 2, error_text(reply))
                self.assertIn(reply[11], (3, 9), error_text(reply))
                self.assert_serving()


def description_families(tdd):
    """The families of the cores of each SoC record of a probe_tdd payload, SoC by SoC."""
    def word(index):
        return struct.unpack("<I", tdd[4 * index:4 * index + 4])[0]
    socs = []
    at = word(0) // 4
    for _ in range(word(2)):
        cores = word(at + 6)
        at += word(at) // 4
        families = []
        for _ in range(cores):
            families.append(word(at + 1))
            at += word(at) // 4
        socs.append(families)
    assert 4 * at == len(tdd), (4 * at, len(tdd))
    return socs


class SocLayoutTest(unittest.TestCase):
    """Three devices of the stand-in, each with a window of its own, placed by "soc-layout"."""

    BASES = (0x10000000, 0x20000000, 0x30000000)
    DEVICES = ",".join("device:1:0:64:0x%x" % base for base in BASES)

    # The layout value, where each device lands (None: left out), the core families of each SoC
    # record (a gap holds a placeholder record, family 99).
    CASES = [
        ("auto", [(0, 0), (0, 1), (0, 2)], [[255, 255, 255]]),
        ("s0c0,s1c0,s2c0", [(0, 0), (1, 0), (2, 0)], [[255], [255], [255]]),
        ("s0c0,ignore,s0c1", [(0, 0), None, (0, 1)], [[255, 255]]),
        ("s0c2,s0c1,s0c0", [(0, 2), (0, 1), (0, 0)], [[255, 255, 255]]),
        (" s1c0 ,IGNORE,s1c1", [(1, 0), None, (1, 1)], [[99], [255, 255]]),
        ("s0c0,s0c2", [(0, 0), (0, 2), (0, 3)], [[255, 99, 255, 255]]),
        ("S0C0,s0c0,s0c1x", [None, (0, 0), None], [[255]]),
        ("s70000c0,s0c0,s0c65536", [None, (0, 0), None], [[255]]),
    ]

    def test_cores_are_placed_by_the_layout(self):
        for layout, positions, families in self.CASES:
            with self.subTest(layout):
                host = server("-soc-layout=" + layout, socs=self.DEVICES)
                try:
                    self.check_layout(host, positions, families)
                    soc, core = next(p for p in positions if p is not None)
                    errors = diagnostic_file(host, "XQ Errors Log", maximum=60000, soc=soc,
                                             core=core)
                    for entry in layout.split(","):
                        bad = "Badly formatted core id in soc-layout: " + entry
                        well_formed = re.fullmatch(r"\s*s(\d+)c(\d+)\s*", entry) and all(
                            int(n) < 65536 for n in re.findall(r"\d+", entry))
                        if well_formed or entry.lower() in ("auto", "ignore"):
                            self.assertNotIn(bad + "\n", errors + "\n")
                        else:
                            self.assertIn(bad, errors)
                finally:
                    host.close()

    def check_layout(self, host, positions, families):
        placed = [p for p in positions if p is not None]
        first_soc, first_core = placed[0]
        tdd = payload(host.command(4, soc=first_soc, core=first_core))
        self.assertEqual(description_families(tdd), families)
        for soc in range(3):
            for core in range(4):
                reply = host.command(49, soc=soc, core=core)
                if (soc, core) not in placed:
                    self.assertEqual((status(reply), error_text(reply)),
                                     ((2, 3), "Invalid thread_id :s%dc%dt0" % (soc, core)))
                    continue
                self.assertEqual(status(reply), (0, 0), error_text(reply))
                # The core's identity word, then the link's target count.
                self.assertEqual(struct.unpack(">II", payload(reply)[:8])[1], 3)
                # Each position reaches its own device's window and no other.
                device = positions.index((soc, core))
                for index, base in enumerate(self.BASES):
                    reply = host.command(36, memory_request(base, 4, 1), soc=soc, core=core)
                    self.assertEqual(status(reply) == (0, 0), index == device,
                                     "s%dc%d at 0x%x" % (soc, core, base))


class SynchronousWritesTest(unittest.TestCase):
    def test_sync_write_sizes(self):
        for size in ("4", "always"):
            with self.subTest(size):
                host = server("-sync-write-size=" + size)
                try:
                    for data in (b"\x01\x02\x03\x04", b"\x05\x06\x07\x08"):
                        reply = host.command(37, memory_request(WINDOW + 8, 4, 1, data))
                        self.assertEqual(status(reply), (0, 0), error_text(reply))
                        reply = host.command(36, memory_request(WINDOW + 8, 4, 1))
                        self.assertEqual(payload(reply), data)
                    log = diagnostic_file(host, "XQ Trace Log", maximum=60000)
                    self.assertIn("Enabling synchronous writes to memory", log)
                finally:
                    host.close()


if __name__ == "__main__":
    unittest.main()
