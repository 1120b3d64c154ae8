"""XQ's trace memory source from python3 on a demonstration target: the reader connects to a
decoder that listens on a loopback port of this host, here the test's own socket, reached even
when it starts listening three seconds later; its worker waits until Stop, and a reader that
the script drops while its worker runs stops the worker and closes the connection (the sanitized
run checks that nothing is used after it went)."""
import random
import socket
import threading
import time
import unittest

import XQscript
from xq_sim_fixture import TargetPerTest, message_of

PROBE = "demo mips trace source"


def free_port():
    """A port that nothing holds now, below the system's range for the local ends of outgoing
    connections: the decoder that listens late binds it seconds later, and no connection made
    meanwhile (by this test or another) can have been given it as its own end."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
        lowest = int(ports.read().split()[0])
    chooser = random.Random()
    for _ in range(1000):
        port = chooser.randrange(max(1024, lowest - 8192), lowest)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port below %d" % lowest)


class Decoder:
    """A listening socket on a loopback port, opened now or after a delay on a thread."""

    def __init__(self, delay=0):
        self.port = free_port()
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listening_at = None
        if delay:
            self.timer = threading.Timer(delay, self.listen)
            self.timer.start()
        else:
            self.listen()

    def listen(self):
        # Noted first: the reader may be connected as soon as listen returns.
        self.listening_at = time.monotonic()
        self.server.bind(("127.0.0.1", self.port))
        self.server.listen(1)

    def accept(self):
        self.server.settimeout(30)
        connection, _ = self.server.accept()
        connection.settimeout(30)
        return connection

    def close(self):
        self.server.close()


class XQTraceMemorySourceDemoTest(TargetPerTest, unittest.TestCase):
    probe = PROBE

    def test_a_decoder_that_listens_late_is_reached(self):
        decoder = Decoder(delay=3)
        try:
            asked_at = time.monotonic()
            reader = self.xq.TraceMemorySource(decoder.port, False, "")
            self.assertIsNotNone(decoder.listening_at, "connected before the decoder listened")
            self.assertGreater(decoder.listening_at, asked_at)
            connection = decoder.accept()
            reader.Start()
            self.assertEqual(reader.Stop(), 0)
            self.assertEqual(reader.Stop(), 0)
            del reader
            self.assertEqual(connection.recv(16), b"")
            connection.close()
        finally:
            decoder.timer.join()
            decoder.close()

    def test_a_started_reader_dropped_without_stop_closes_the_connection(self):
        decoder = Decoder()
        try:
            reader = self.xq.TraceMemorySource(decoder.port, True, "")
            connection = decoder.accept()
            reader.Start()
            del reader
            self.assertEqual(connection.recv(16), b"")
            connection.close()
        finally:
            decoder.close()

    def test_stop_needs_a_start_and_ports_are_checked(self):
        decoder = Decoder()
        try:
            reader = self.xq.TraceMemorySource(decoder.port, False, "")
            with self.assertRaises(XQscript.Error) as raised:
                reader.Stop()
            self.assertEqual(message_of(raised.exception),
                             "wait called on a default constructed future")
        finally:
            decoder.close()
        for port in (0, -1, 65536):
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                self.xq.TraceMemorySource(port, False, "")
            self.assertEqual(message_of(raised.exception),
                             "The port number must be between 1 and 65535")


if __name__ == "__main__":
    unittest.main()
