"""Profilers of Korva simulator targets end to end: XQ-sim serves the XQtiny stand-in's Korva core,
one variant per run, the host asks for PC sampling with the sampling settings and drains the
samples from channel 4 while it reads registers of the running thread, by raw frames over TCP.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file.
"""

import os
import struct
import sys
import time
import unittest

# The Korva session test brings the server, the host and the variants of these sessions.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva_sim_session_test as korva  # noqa: E402

session = korva.session
status = korva.status
error_text = korva.error_text
payload = korva.payload
register_request = korva.register_request
VARIANTS = [(name, core) for name, core, _ in korva.VARIANTS]

PC = korva.PC
D0_3 = korva.D0_3
LEAVE_RUNNING = korva.LEAVE_RUNNING
THREAD_0 = korva.THREAD_0
SAMPLE_CHANNEL = 4
# The branch by no words.
SPIN = 0xA3000000
SAMPLE_SIZE = 11
# How long the host waits for samples before it gives up.
PATIENCE_SECONDS = 20


def setting_request(name, value):
    return struct.pack(">III", 4, 4, 0) + struct.pack("<I", value) + name.encode() + b"\0"


class KorvaProfilerSessionTest(unittest.TestCase):
    def session(self, core):
        host = session.server(socs=core)
        self.addCleanup(host.close)
        return host

    def ok(self, reply):
        self.assertEqual(status(reply), (0, 0), error_text(reply))
        return reply

    def set(self, host, name, value):
        return host.command(10, setting_request(name, value))

    def drain(self, host):
        """What channel 4 holds now."""
        data = payload(self.ok(host.command(45, struct.pack(">II", SAMPLE_CHANNEL, 4096))))
        count = struct.unpack(">I", data[:4])[0]
        self.assertEqual(len(data), 4 + count)
        return data[4:]

    def test_samples_of_a_running_thread_reach_channel_4(self):
        for name, core in VARIANTS:
            with self.subTest(name):
                host = self.session(core)
                self.ok(host.command(33, THREAD_0))
                self.ok(host.command(41, register_request([PC, D0_3], [0x00401234, 0x5A5A0001])))
                # The thread runs code: a branch to itself keeps its PC in place.
                self.ok(host.command(37, korva.memory_request(0x00401234, 1,
                                                              struct.pack("<I", SPIN))))
                # Sampling is asked for while the thread is halted; then the thread runs.
                self.ok(self.set(host, "sampling duration", 1))
                self.ok(self.set(host, "sampling threads", 1))
                self.ok(host.command(34, struct.pack(">I", 0) + THREAD_0))
                samples = b""
                reads = 0
                deadline = time.monotonic() + PATIENCE_SECONDS
                # The host reads registers of the running thread while the profiler samples it.
                while len(samples) < 5 * SAMPLE_SIZE and time.monotonic() < deadline:
                    value = 0x5A5A0000 + reads % 0x100
                    self.ok(host.command(41, register_request([D0_3], [value]),
                                         flags=LEAVE_RUNNING))
                    data = payload(self.ok(host.command(42, register_request([D0_3]),
                                                        flags=LEAVE_RUNNING)))
                    self.assertEqual(struct.unpack("<I", data)[0], value)
                    reads += 1
                    samples += self.drain(host)
                self.assertGreaterEqual(len(samples), 5 * SAMPLE_SIZE)
                self.ok(self.set(host, "sampling duration", 0))
                samples += self.drain(host)
                self.assertEqual(len(samples) % SAMPLE_SIZE, 0)
                for at in range(0, len(samples), SAMPLE_SIZE):
                    kind, thread, pc, marker, last = struct.unpack(
                        ">BBIIB", samples[at:at + SAMPLE_SIZE])
                    self.assertEqual((kind, thread, pc, marker, last),
                                     (0x3D, 0, 0x00401234, 0xACE1FACE, 0))
                # Stopped with the setting: nothing more arrives.
                self.ok(host.command(0))
                self.assertEqual(self.drain(host), b"")
                self.ok(host.command(33, THREAD_0))

    def test_unknown_periods_and_the_trace_profiler_without_control_calls_are_refused(self):
        host = self.session(VARIANTS[0][1])
        self.ok(self.set(host, "sampling threads", 1))
        reply = self.set(host, "sampling duration", 1001)
        self.assertEqual(status(reply), (2, 3))
        self.assertIn("for a sampling duration of 1001", error_text(reply))
        # The trace profiler drains the simulator's trace records, which the stand-in's library
        # has no call for.
        reply = self.set(host, "sampling duration", 0xFFFFFFFF)
        self.assertEqual(status(reply)[0], 2, error_text(reply))
        self.assertNotEqual(status(reply), (0, 0))
        self.assertEqual(self.drain(host), b"")
        # A good period afterwards samples again.
        self.ok(self.set(host, "sampling duration", 5))
        self.ok(self.set(host, "sampling duration", 0))


if __name__ == "__main__":
    unittest.main()
