"""XQ's trace memory source from python3 with the deliverable module: the test is the trace
decoder, listening on a loopback port, and sends the reader scripted requests. Live, on the
simulated board behind XQ-sim, every reply equals what ReadMemoryBlock reads there (and the
program's own bytes from the MIPS objcopy); the capture's snapshot files are read back with
struct, and, with XQ-sim gone, a reader on a demonstration target replays them. What the worker
writes on standard output is read from the process's own descriptor 1."""
import contextlib
import os
import struct
import tempfile
import time
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard, elf_section, halted_core, message_of
from xq_trace_memory_source_demo_test import Decoder

# A demonstration probe whose memory the demo comms keep in the process.
DEMO_PROBE = "demo ARM memory"
REQUEST = struct.Struct(">IIQI")
REPLY = struct.Struct(">II")
CLOSED = "Connection closed by the remote host\n"


class Peer:
    """The decoder's side of one connection."""

    def __init__(self, decoder):
        self.connection = decoder.accept()

    def send(self, data):
        self.connection.sendall(data)

    def receive(self, count):
        data = b""
        while len(data) < count:
            part = self.connection.recv(count - len(data))
            if not part:
                raise AssertionError("the reader closed after %d of %d bytes" % (len(data), count))
            data += part
        return data

    def request(self, address, length, ignored=0x5A5A5A5A):
        """Sends a request; the reply's header and bytes."""
        self.send(REQUEST.pack(1, ignored, address, length))
        header = REPLY.unpack(self.receive(REPLY.size))
        return header, self.receive(length)

    def nothing_sent(self):
        """True when no byte waits on the connection."""
        self.connection.setblocking(False)
        try:
            self.connection.recv(1)
        except BlockingIOError:
            return True
        finally:
            self.connection.setblocking(True)
        return False

    def close(self):
        self.connection.close()


class StandardOutput:
    """Descriptor 1 of this process sent to a file while the object is entered: the reader's
    worker writes its lines there."""

    def __enter__(self):
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(1)
        os.dup2(self.file.fileno(), 1)
        return self

    def __exit__(self, *exception):
        os.dup2(self.saved, 1)
        os.close(self.saved)
        self.file.close()

    def text(self):
        return os.pread(self.file.fileno(), 1 << 20, 0).decode()

    def wait_for(self, text, seconds=30):
        deadline = time.monotonic() + seconds
        while self.text() != text and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.text()


def snapshot(path):
    """A snapshot file as (address, bytes), by struct."""
    with open(path, "rb") as f:
        data = f.read()
    (address,) = struct.unpack_from(">I", data)
    return address, data[4:]


class XQTraceMemorySourceBoardTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.decoder = Decoder()

    def tearDown(self):
        self.decoder.close()
        self.scratch.cleanup()

    def demo_xq(self):
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        xq.SelectTarget(xq.AddTarget(DEMO_PROBE)[0])
        self.addCleanup(lambda: (xq.Disconnect(), xq.RemoveTarget(DEMO_PROBE)))
        return xq

    def test_live_replies_equal_the_boards_memory_and_replay_from_the_capture(self):
        board = SimulatedBoard(endian="big")
        text_address, text = elf_section(board.elf, ".text")
        self.assertGreaterEqual(len(text), 0xB0)
        # Two requests that touch, one apart, one of no bytes, and one whose address has upper
        # bits a 32-bit target drops (read at the low address, kept under the full one).
        high = 0xFFFFFFFF00000000 | (text_address + 0xA0)
        requests = [(text_address, 0x40), (text_address + 0x40, 0x20), (text_address + 0x80, 8),
                    (text_address + 0x10, 0), (high, 0x10)]
        replies = {}
        with board:
            xq = XQscript.CreateXQ()
            xq.Disconnect()
            try:
                halted_core(xq, board.identifier)
                with StandardOutput() as output:
                    reader = xq.TraceMemorySource(self.decoder.port, True, self.scratch.name)
                    peer = Peer(self.decoder)
                    reader.Start()
                    for address, length in requests:
                        header, data = peer.request(address, length)
                        self.assertEqual(header, (1, length))
                        low = address & 0xFFFFFFFF
                        if length:
                            self.assertEqual(data, bytes(xq.ReadMemoryBlock(low, length, 1)))
                        self.assertEqual(data, text[low - text_address:low - text_address + length])
                        replies[address] = data
                    peer.close()
                    # The decoder's close ends the worker, which saves the blocks it served.
                    runs = ("%8x : %d\n%8x : %d\n%8x : %d\n3 entries\n"
                            % (text_address, 0x60, text_address + 0x80, 8, high, 0x10))
                    self.assertEqual(output.wait_for(CLOSED + runs), CLOSED + runs)
                    self.assertEqual(reader.Stop(), 0)
                    del reader
            finally:
                xq.Disconnect()
                xq.RemoveTarget(board.identifier)
                del xq
        self.assertEqual(sorted(os.listdir(self.scratch.name)),
                         ["trace0.mem", "trace1.mem", "trace2.mem"])
        files = [snapshot(os.path.join(self.scratch.name, "trace%d.mem" % n)) for n in range(3)]
        self.assertEqual(files, [
            (text_address, replies[text_address] + replies[text_address + 0x40]),
            (text_address + 0x80, replies[text_address + 0x80]),
            (text_address + 0xA0, replies[high])])

        # XQ-sim is gone: a reader on a demonstration target answers from the files alone.
        xq = self.demo_xq()
        with StandardOutput() as output:
            reader = xq.TraceMemorySource(self.decoder.port, False, self.scratch.name)
            peer = Peer(self.decoder)
            reader.Start()
            cases = [(text_address, 0x60, replies[text_address] + replies[text_address + 0x40]),
                     (text_address + 0x18, 0x10, text[0x18:0x28]),
                     # Past the first file's end: its tail, then zeros, no second file.
                     (text_address + 0x58, 0x20, text[0x58:0x60] + bytes(0x18)),
                     (text_address + 0x80, 8, replies[text_address + 0x80]),
                     (text_address - 4, 4, bytes(4)),
                     (text_address + 0xA0, 0x10, replies[high]),
                     (text_address + 0x10, 0, b"")]
            for address, length, expected in cases:
                self.assertEqual(peer.request(address, length), ((1, length), expected))
            reader.Stop()
            # Replay writes no file and reports nothing.
            self.assertEqual(output.text(), "")
            peer.close()
            del reader
        self.assertEqual(len(os.listdir(self.scratch.name)), 3)

    def test_a_request_past_the_bound_ends_the_worker_without_a_reply(self):
        xq = self.demo_xq()
        with StandardOutput() as output:
            reader = xq.TraceMemorySource(self.decoder.port, False, self.scratch.name)
            peer = Peer(self.decoder)
            reader.Start()
            self.assertEqual(peer.request(0x1000, 4), ((1, 4), bytes(4)))
            peer.send(REQUEST.pack(1, 0, 0x1000, 0xFFFFFFFF))
            self.assertEqual(output.wait_for("Memory request too long: 4294967295 bytes\n"),
                             "Memory request too long: 4294967295 bytes\n")
            self.assertEqual(reader.Stop(), 0)
            self.assertTrue(peer.nothing_sent())
            del reader
            self.assertEqual(peer.connection.recv(16), b"")
            peer.close()

    def test_short_snapshots_are_skipped_and_earlier_ones_kept(self):
        for name, data in (("trace0.mem", b""), ("trace1.mem", b"\0\0\x20"),
                           ("trace2.mem", b"\0\0\x30\0\x11\x22")):
            with open(os.path.join(self.scratch.name, name), "wb") as f:
                f.write(data)
        xq = self.demo_xq()
        reader = xq.TraceMemorySource(self.decoder.port, False, self.scratch.name)
        peer = Peer(self.decoder)
        reader.Start()
        self.assertEqual(peer.request(0x2000, 4), ((1, 4), bytes(4)))
        self.assertEqual(peer.request(0x3000, 4), ((1, 4), b"\x11\x22\0\0"))
        self.assertEqual(reader.Stop(), 0)
        peer.close()
        del reader

    def test_a_capture_keeps_the_files_of_an_earlier_one(self):
        earlier = b"\0\0\x50\0\x01\x02"
        with open(os.path.join(self.scratch.name, "trace0.mem"), "wb") as f:
            f.write(earlier)
        xq = self.demo_xq()
        written = {0x1000: list(range(0x31, 0x41)), 0x2000: list(range(0xA1, 0xA9))}
        for address, values in written.items():
            xq.WriteMemory(address, len(values), 1, values)
        with StandardOutput() as output:
            reader = xq.TraceMemorySource(self.decoder.port, True, self.scratch.name)
            peer = Peer(self.decoder)
            reader.Start()
            for address, values in written.items():
                self.assertEqual(peer.request(address, len(values)),
                                 ((1, len(values)), bytes(values)))
                self.assertEqual(bytes(xq.ReadMemoryBlock(address, len(values), 1)), bytes(values))
            # A read the target refuses (it would run past the end of the address space) is
            # reported and answered with zeros; it leaves no block.
            self.assertEqual(peer.request(0xFFFFFFFC, 8), ((1, 8), bytes(8)))
            self.assertEqual(output.wait_for("Memory read failed at fffffffc\n"),
                             "Memory read failed at fffffffc\n")
            peer.close()
            # The lengths and the count print in decimal after the addresses in hexadecimal.
            text = ("Memory read failed at fffffffc\n" + CLOSED
                    + "    1000 : 16\n    2000 : 8\n2 entries\n")
            self.assertEqual(output.wait_for(text), text)
            self.assertEqual(reader.Stop(), 0)
            del reader
        self.assertEqual(sorted(os.listdir(self.scratch.name)), ["trace0.mem", "trace1.mem"])
        with open(os.path.join(self.scratch.name, "trace0.mem"), "rb") as f:
            self.assertEqual(f.read(), earlier)
        self.assertEqual(snapshot(os.path.join(self.scratch.name, "trace1.mem")),
                         (0x2000, bytes(written[0x2000])))

    def test_destroy_deletes_the_reader_once(self):
        xq = self.demo_xq()
        reader = xq.TraceMemorySource(self.decoder.port, False, "")
        peer = Peer(self.decoder)
        reader.Start()
        reader.destroy()
        self.assertEqual(peer.connection.recv(16), b"")
        # The proxy's own end deletes nothing more.
        del reader
        peer.close()


if __name__ == "__main__":
    unittest.main()
