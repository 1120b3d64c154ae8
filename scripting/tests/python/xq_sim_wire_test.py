"""XQ-sim's replies as a host written from the probe protocol reads them, over a socket of its
own (no part of the product's client): every reply echoes bytes 2 to 7 of its request, bytes 8
to 15 are zero after a successful command, and an error reply is 528 bytes whose only header
bytes past the echo are the category (10) and the code (11), its text NUL-padded after them.
Checked through connecting, reading the probe, attaching and halting a core of the simulated
board, for every command id the probe command handler and the simulator command handler take,
and for a thousand short host connections, which leave XQ-sim's memory and its connections where
ten left them."""
import getpass
import os
import socket
import struct
import subprocess
import unittest

from program_environment import program_environment
from xq_jov_simulator_test import QuvSimulator
from xq_sim_fixture import SimulatedBoard, START_LIMIT

HEADER = struct.Struct(">HHIHHHH")
# The connect request: header, host identifier, process identifier, description, flags.
CONNECT = struct.Struct(">HHI8x256sQ256sI")
CONNECT_REPLY_SIZE = 536
ERROR_REPLY_SIZE = 528
ERROR_TEXT_SIZE = 512
# Command ids with no command: ids without a row of the command table, and those past 100.
UNKNOWN_IDS = [7] + list(range(17, 32)) + [62] + list(range(72, 80)) + list(range(83, 89)) + [101,
                                                                                              200]
# Commands a table of every id leaves out: connect (the exchange of its own below), and those
# that reset the probe or write its flash, which end what the table goes on with.
NOT_IN_TABLE = {1, 2, 57, 58, 59, 60, 61, 96, 97, 98, 99, 100}
# Payload bytes that every command takes as long enough (the longest minimum, connect's aside, is
# flash_device_configure's 80); autodetect goes without, so that it finds the board's chain
# rather than taking IR lengths of zero.
TABLE_PAYLOAD = 96
PAYLOADS = {3: b""}
RESET, INQUIRY, SUSPEND, RESUME = 32, 35, 33, 34
STATUS_RUNNING, STATUS_HALTED = 0, 1


class Host:
    """One host connection, speaking the Tamsel framing."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=START_LIMIT)
        self.tag = 0x1000

    def close(self):
        self.sock.close()

    def receive(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise AssertionError("connection closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def connect(self):
        self.tag += 1
        self.sock.sendall(CONNECT.pack(CONNECT.size, 1, self.tag,
                                       (getpass.getuser() + "@localhost").encode(), os.getpid(),
                                       b"wire test", 0))
        return self.tag, self.receive(CONNECT_REPLY_SIZE)

    def exchange(self, command, payload=b"", soc=0, core=0, thread=0):
        """Sends the request; answers (request, reply)."""
        self.tag += 1
        request = HEADER.pack(16 + len(payload), command, self.tag, 0, soc, core, thread) + payload
        self.sock.sendall(request)
        head = self.receive(16)
        (total,) = struct.unpack_from(">H", head)
        return request, head + self.receive(total - 16)


class WireChecks:
    def check_reply(self, request, reply, what):
        """The header rules of every reply; answers (category, code, text) of an error reply,
        None for a success."""
        with self.subTest(what):
            (total,) = struct.unpack_from(">H", reply)
            self.assertEqual(total, len(reply))
            self.assertGreaterEqual(total, 16)
            self.assertEqual(reply[2:8], request[2:8], "the echo")
            category, code = reply[10], reply[11]
            if category == 0 and code == 0:
                self.assertEqual(reply[8:16], bytes(8), "bytes 8 to 15 of a success")
                return None
            self.assertEqual(total, ERROR_REPLY_SIZE)
            self.assertEqual(reply[8:10], bytes(2))
            self.assertEqual(reply[12:16], bytes(4))
            text = reply[16:].split(b"\0", 1)[0]
            self.assertEqual(reply[16 + len(text):], bytes(ERROR_TEXT_SIZE - len(text)))
            return category, code, text.decode()

    def check_every_command(self, host, target):
        """Every command id, with enough zero bytes of payload for each, and the unknown ids."""
        answered = {}
        # A reset of the probe's targets takes the found chain with it: it comes last.
        table = [c for c in range(0, 101) if c not in NOT_IN_TABLE and c not in UNKNOWN_IDS]
        for command in sorted(table, key=lambda c: c == RESET):
            payload = PAYLOADS.get(command, bytes(TABLE_PAYLOAD))
            request, reply = host.exchange(command, payload, *target)
            answered[command] = self.check_reply(request, reply, "command %d" % command)
        for command in UNKNOWN_IDS:
            request, reply = host.exchange(command, b"", *target)
            self.assertEqual(self.check_reply(request, reply, "unknown %d" % command),
                             (2, 9, "Unknown Command : %d" % command))
        # A payload shorter than the command's shortest: write_setting needs 12 bytes.
        request, reply = host.exchange(10, bytes(11), *target)
        self.assertEqual(self.check_reply(request, reply, "short write_setting"),
                         (2, 3, "Not enough parameter data"))
        return answered


class XQSimBoardWireTest(WireChecks, unittest.TestCase):
    def test_a_host_of_its_own_connects_attaches_and_halts_a_core(self):
        with SimulatedBoard(endian="big") as board:
            host = Host(board.port)
            try:
                tag, reply = host.connect()
                self.assertEqual(HEADER.unpack_from(reply), (CONNECT_REPLY_SIZE, 1, tag, 0, 0, 0, 0))
                self.assertEqual(reply[16:], bytes(CONNECT_REPLY_SIZE - 16))
                steps = [
                    ("no_operation", 0, b""),
                    ("read_probe_info", 6, b""),
                    ("autodetect", 3, b""),
                    ("read_system_config", 48, b""),
                    ("read_soc_config", 49, b""),
                    ("read_core_config", 50, b""),
                ]
                for name, command, payload in steps:
                    request, reply = host.exchange(command, payload)
                    self.assertIsNone(self.check_reply(request, reply, name))
                    if name == "read_probe_info":
                        self.assertEqual(reply[16:29], b"Virtual Probe")
                    if name == "read_soc_config":
                        # The board's one TAP, with its IDCODE.
                        self.assertEqual(struct.unpack_from(">I", reply, 16)[0], 0x8A5C124F)

                def status():
                    request, reply = host.exchange(INQUIRY)
                    self.assertIsNone(self.check_reply(request, reply, "inquiry"))
                    self.assertEqual(len(reply), 80)
                    pc, state = struct.unpack_from(">QQ", reply, 16)
                    return pc, state

                # The board's core runs its program; halting it (suspend) and setting it going
                # again (resume, step count 0) show in the inquiries between.
                self.assertEqual(status()[1], STATUS_RUNNING)
                for command, payload, expected in [(SUSPEND, b"", STATUS_HALTED),
                                                   (RESUME, bytes(4), STATUS_RUNNING),
                                                   (SUSPEND, b"", STATUS_HALTED)]:
                    request, reply = host.exchange(command, payload)
                    self.assertIsNone(self.check_reply(request, reply, "run control %d" % command))
                    pc, state = status()
                    self.assertEqual(state, expected)
                self.assertEqual(pc >> 31, 1, "a kseg0 address of the demo program")
            finally:
                host.close()

    def test_every_command_of_the_probe_command_handler(self):
        with SimulatedBoard(endian="big") as board:
            host = Host(board.port)
            try:
                host.connect()
                request, reply = host.exchange(3)
                self.assertIsNone(self.check_reply(request, reply, "autodetect"))
                answered = self.check_every_command(host, (0, 0, 0))
                # The table reached the handlers: inquiries and memory reads of the board's
                # core succeed.
                self.assertIsNone(answered[INQUIRY])
                self.assertIsNone(answered[0])
            finally:
                host.close()

    def test_a_thousand_short_connections_leave_the_server_as_ten_did(self):
        with SimulatedBoard(endian="big") as board:
            staying = Host(board.port)
            staying.connect()
            pid = board._server.pid

            def short_connections(count):
                for _ in range(count):
                    host = Host(board.port)
                    host.connect()
                    request, reply = host.exchange(6)
                    self.assertIsNone(self.check_reply(request, reply, "read_probe_info"))
                    host.close()
                # The staying host's exchange comes after XQ-sim has seen every close.
                request, reply = staying.exchange(0)
                self.assertIsNone(self.check_reply(request, reply, "no_operation"))

            def resident_kib():
                with open("/proc/%d/status" % pid) as status:
                    for line in status:
                        if line.startswith("VmRSS:"):
                            return int(line.split()[1])
                raise AssertionError("no VmRSS")

            def connections():
                out = subprocess.run(["ss", "-tnH", "state", "established",
                                      "( sport = :%d )" % board.port], stdout=subprocess.PIPE,
                                     text=True, check=True, env=program_environment()).stdout
                return len(out.splitlines())

            try:
                short_connections(10)
                after_ten = resident_kib(), connections()
                short_connections(1000)
                after_thousand = resident_kib(), connections()
            finally:
                staying.close()
            self.assertEqual(after_thousand[1], after_ten[1])
            self.assertEqual(after_ten[1], 1)
            # A page or two of allocator slack; a kept entry of each connection is tens of
            # kilobytes over a thousand connections.
            self.assertLessEqual(after_thousand[0], after_ten[0] + 8, (after_ten, after_thousand))


class XQSimSimulatorWireTest(WireChecks, unittest.TestCase):
    def test_every_command_of_the_simulator_command_handler(self):
        # The simulator command handler serves the sessions of a simulator target.
        server = QuvSimulator()
        try:
            host = Host(server.port)
            try:
                tag, reply = host.connect()
                self.assertEqual(HEADER.unpack_from(reply), (CONNECT_REPLY_SIZE, 1, tag, 0, 0, 0, 0))
                answered = self.check_every_command(host, (0, 0, 0))
                self.assertIsNone(answered[INQUIRY])
            finally:
                host.close()
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
