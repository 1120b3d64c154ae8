"""The counting proxy against peers that count for themselves: the kernel's count of the data
segments on each side of the proxy's connection to XQ-sim (ss -ti), the fake Tamsel probe's own
account of each request it gets, and a hand-driven server and client that cut their frames where
the test says. Its frame cutter over byte streams cut at every place."""
import os
import re
import select
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, os.pardir, "scripting", "tests",
                                "python"))

import XQscript  # noqa: E402
from counting_proxy import CONNECT_REQUEST_SIZE, CountingProxy, FrameCutter  # noqa: E402
from counting_proxy import MalformedFrame  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_sim_fixture import FakeTamselProbe, SimulatedBoard  # noqa: E402

KSEG0_WORD = 0x80001000
# A word of the fake probe's memory.
FAKE_PROBE_WORD = 0x80000100
INQUIRY = 35
READ_MEMORY = 36
READ_REGISTERS = 42


def frame(total, command, fill=0, tag=0):
    """A frame of the total length (header included) and command number."""
    header = (total.to_bytes(2, "big") + command.to_bytes(2, "big") + tag.to_bytes(4, "big")
              + bytes(8))
    return header + bytes([fill]) * (total - 16)


def connect_request():
    # Its header claims 16 bytes: the connect request is 540 whatever its header says.
    return frame(16, 1) + bytes(CONNECT_REQUEST_SIZE - 16)


def ends(frames):
    """The (end offset, command) of each frame in their concatenation."""
    found, position = [], 0
    for data, command in frames:
        position += len(data)
        found.append((position, command))
    return found


def cut_feed(cutter, stream, cuts):
    """The frames the cutter finds in the stream fed in pieces ending at the cuts, their ends as
    offsets in the whole stream."""
    found, start = [], 0
    for end in list(cuts) + [len(stream)]:
        found += [(start + at, command) for at, command in cutter.feed(stream[start:end])]
        start = end
    return found


class FrameCutterTest(unittest.TestCase):
    REQUESTS = [(connect_request(), 1), (frame(16, INQUIRY), INQUIRY),
                (frame(17, READ_MEMORY, 0xAA), READ_MEMORY), (frame(300, 37, 0x10), 37)]
    REPLIES = [(frame(536, 1), 1), (frame(16, INQUIRY), INQUIRY), (frame(52, 255, 0x41), 255),
               (frame(528, READ_MEMORY), READ_MEMORY)]

    def test_frames_are_found_wherever_the_bytes_are_cut(self):
        for name, frames, first in (("requests", self.REQUESTS, CONNECT_REQUEST_SIZE),
                                    ("replies", self.REPLIES, None)):
            stream = b"".join(data for data, _ in frames)
            for cut in range(1, len(stream)):
                for second in sorted({min(cut + step, len(stream)) for step in (1, 7, 16)}):
                    cuts = [cut] + ([second] if second < len(stream) else [])
                    with self.subTest(name, cuts=cuts):
                        self.assertEqual(cut_feed(FrameCutter(first), stream, cuts), ends(frames))
            with self.subTest(name, pieces="one byte each"):
                cutter = FrameCutter(first)
                self.assertEqual(cut_feed(cutter, stream, range(1, len(stream))), ends(frames))
                # Each frame's total length, the connect request's 540 bytes whatever its header
                # says.
                self.assertEqual(cutter.sizes, [len(data) for data, _ in frames])

    def test_the_longest_frame(self):
        frames = [(frame(65535, 37, 0x5A), 37), (frame(16, INQUIRY), INQUIRY)]
        stream = b"".join(data for data, _ in frames)
        for cuts in ([], [16], [65534], [65535], [65536], list(range(1000, len(stream), 1000))):
            with self.subTest(cuts=cuts[:3]):
                self.assertEqual(cut_feed(FrameCutter(), stream, cuts), ends(frames))

    def test_a_frame_shorter_than_its_header_ends_the_frames(self):
        stream = frame(16, INQUIRY) + b"\x00\x0f" + bytes(14)
        cutter = FrameCutter()
        with self.assertRaises(MalformedFrame) as raised:
            cutter.feed(stream + frame(16, INQUIRY))
        self.assertEqual(raised.exception.frames, [(16, INQUIRY)])
        self.assertEqual(cutter.feed(frame(16, INQUIRY)), [])


class HandDrivenPeersTest(unittest.TestCase):
    """A client and a server of the test's own on either side of the proxy."""

    def setUp(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.proxy = CountingProxy(self.listener.getsockname()[1]).start()
        self.client = socket.create_connection(("127.0.0.1", self.proxy.port))
        self.client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.server, _ = self.listener.accept()
        self.server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def tearDown(self):
        for each in (self.client, self.server, self.listener):
            each.close()
        self.proxy.stop()

    def tally(self):
        (only,) = self.proxy.connections()
        return only

    def send_in_pieces(self, sender, receiver, data, cuts):
        """Sends the data in the pieces; after each piece, once the other side has it, the
        tally as it is then."""
        tallies, start = [], 0
        for end in list(cuts) + [len(data)]:
            sender.sendall(data[start:end])
            self.assertEqual(receiver.recv(end - start, socket.MSG_WAITALL), data[start:end])
            tallies.append((self.tally().requests, self.tally().replies, self.tally().logs))
            start = end
        return tallies

    def test_a_started_proxy_started_again_keeps_its_one_listener(self):
        # `with proxy.start():` starts it twice: the port and the threads stay those of the
        # first start, and a client still reaches the server through it.
        port, threads = self.proxy.port, len(self.proxy._threads)
        with self.proxy.start() as again:
            self.assertIs(again, self.proxy)
            self.assertEqual((self.proxy.port, len(self.proxy._threads)), (port, threads))

    def test_frames_split_across_segments_count_once_whole(self):
        request = connect_request()
        self.assertEqual(self.send_in_pieces(self.client, self.server, request, [10, 300]),
                         [(0, 0, 0), (0, 0, 0), (1, 0, 0)])
        self.assertEqual(self.send_in_pieces(self.server, self.client, frame(536, 1), [8, 16]),
                         [(1, 0, 0), (1, 0, 0), (1, 1, 0)])
        # Two requests in one segment, the header of a third cut inside it.
        two = frame(16, INQUIRY) + frame(40, READ_MEMORY) + frame(20, READ_REGISTERS)[:5]
        self.assertEqual(self.send_in_pieces(self.client, self.server, two, []), [(3, 1, 0)])
        self.assertEqual(self.send_in_pieces(self.client, self.server,
                                             frame(20, READ_REGISTERS)[5:], []), [(4, 1, 0)])
        # A live-log frame is no reply; the replies follow in one segment.
        replies = frame(60, 255) + frame(16, INQUIRY) + frame(528, READ_MEMORY) + frame(
            24, READ_REGISTERS)
        self.assertEqual(self.send_in_pieces(self.server, self.client, replies, [76]),
                         [(4, 2, 1), (4, 4, 1)])
        tally = self.tally()
        self.assertEqual(dict(tally.requests_by_command),
                         {1: 1, INQUIRY: 1, READ_MEMORY: 1, READ_REGISTERS: 1})
        self.assertEqual(tally.requests_by_command, tally.replies_by_command)
        self.assertEqual(tally.malformed, 0)

    def test_a_delayed_reply_is_held_and_others_pass(self):
        self.send_in_pieces(self.client, self.server, connect_request(), [])
        self.proxy.delay_replies(READ_MEMORY, 600)
        self.send_in_pieces(self.server, self.client, frame(536, 1) + frame(16, INQUIRY), [])
        self.server.sendall(frame(40, READ_MEMORY))
        readable, _, _ = select.select([self.client], [], [], 1.0)
        self.assertEqual(readable, [])
        # Counted as the proxy has it; the client has yet to get it.
        self.assertEqual(self.tally().replies_by_command[READ_MEMORY], 1)


def segments_in(local_port, remote_port):
    """The data segments that the socket from local_port to remote_port has received, as the
    kernel counts them (ss -ti)."""
    rows = subprocess.run(["ss", "-tinH", "state", "established",
                           "( sport = :%d and dport = :%d )" % (local_port, remote_port)],
                          stdout=subprocess.PIPE, text=True, check=True,
                          env=program_environment()).stdout
    counts = re.findall(r"data_segs_in:(\d+)", rows)
    if len(counts) != 1:
        raise AssertionError("not one socket from %d to %d: %r" % (local_port, remote_port, rows))
    return int(counts[0])


def proxy_upstream_port(board_port):
    """The local port of the one connection this process has to XQ-sim's port."""
    rows = subprocess.run(["ss", "-tnpH", "state", "established", "( dport = :%d )" % board_port],
                          stdout=subprocess.PIPE, text=True, check=True,
                          env=program_environment()).stdout
    mine = [int(re.match(r"\S+\s+\S+\s+\S+:(\d+)\s", line).group(1))
            for line in rows.splitlines() if "pid=%d," % os.getpid() in line]
    if len(mine) != 1:
        raise AssertionError("not one connection of this process to XQ-sim: %r" % rows)
    return mine[0]


class AgainstXQSimTest(unittest.TestCase):
    """XQtiny through the proxy to XQ-sim serving the board: each request and each reply is one
    small write of its sender, so one data segment, which the kernel counts on the far side."""

    def test_the_counts_are_the_segments_each_side_received(self):
        with SimulatedBoard(endian="big") as board, CountingProxy(board.port) as proxy:
            tiny = XQscript.XQtiny(proxy.identifier, proxy.options())
            upstream = proxy_upstream_port(board.port)
            operations = [lambda: tiny.ReadMemory(KSEG0_WORD, 4),
                          lambda: tiny.ReadRegisters(list(range(32))),
                          lambda: tiny.WriteMemory(KSEG0_WORD, tiny.ReadMemory(KSEG0_WORD, 4)),
                          lambda: tiny.GetCoreCount()]
            for round_ in range(3):
                for operation in operations:
                    operation()
                with self.subTest(round=round_):
                    tally = proxy.counts()
                    self.assertGreater(tally.requests, 1)
                    self.assertEqual(tally.requests, segments_in(board.port, upstream))
                    self.assertEqual(tally.replies + tally.logs, segments_in(upstream, board.port))
                    self.assertEqual(tally.replies, tally.requests)
            (connection,) = proxy.connections()
            self.assertEqual(connection.requests_by_command, connection.replies_by_command)
            self.assertEqual(connection.requests_by_command[1], 1)
            del tiny


class AgainstTheFakeProbeTest(unittest.TestCase):
    """The fake Tamsel probe tells the command number of each request it gets."""

    def test_the_counts_per_command_are_the_probes(self):
        probe = FakeTamselProbe()
        try:
            with CountingProxy(probe.port) as proxy:
                options = dict(probe.options(), **proxy.options())
                tiny = XQscript.XQtiny(proxy.identifier, options)
                tiny.GetEndian()
                probe.requests()
                before = proxy.counts()
                tiny.ReadMemory(FAKE_PROBE_WORD, 4)
                tiny.WriteMemory(FAKE_PROBE_WORD, 0x12345678)
                self.assertEqual(tiny.ReadMemory(FAKE_PROBE_WORD, 4), 0x12345678)
                tiny.ReadRegisters([1, 2, 3])
                told = probe.requests()
                tally = proxy.counts() - before
                self.assertTrue(told)
                self.assertEqual(dict(tally.requests_by_command),
                                 {command: told.count(command) for command in set(told)})
                self.assertEqual(tally.replies_by_command, tally.requests_by_command)
                del tiny
        finally:
            probe.stop()


if __name__ == "__main__":
    unittest.main()
