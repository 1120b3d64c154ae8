"""The Quv processor running code end to end: XQ-sim serves the stand-in XQtiny library's Quv
core, whose Jov is the chain's Quv system model, and the host runs, halts and steps it, stops it
on a software breakpoint and resets it, by raw frames over TCP. The model's code words and halt
reasons are the oracle.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file,
the folder of the simulator session test whose server this test shares.
"""

import struct
import sys
import unittest

sys.path.insert(0, sys.argv.pop(4))
import sim_target_session_test as session  # noqa: E402  (takes the first three arguments)

QUV_320 = "quv:1:0x100f:0x0F010004"
PC, CONTROL = 141, 142
JTAG_MEMORY = 16
NO_THREAD_CONTEXT = 0xFFFF
THREAD_0 = struct.pack("<III", 0, 0, 0)
# Code word n of a Quv 320 sits at 0x80000000 + 16 n, its words in target order.
CODE_BUS = 0x80000000
SOFTWARE_BREAKPOINT = (0xFFFFFFE6, 0xFFFFFFFF, 0xFFFFFFFF)
# The inquiry's status codes.
RUNNING = 0
SINGLE_STEPPED = 3
IN_RESET = 12
INQUIRIES = 200
HARD_RESET = 2
HELD_IN_RESET = "Did not reset JOV because it is already in reset (probably this is a slave)."


class QuvRunControlTest(unittest.TestCase):
    def setUp(self):
        self.host = session.server(socs=QUV_320)
        self.addCleanup(self.host.close)
        # The first inquiry of a session already reports the Jov's own state, as the next does.
        first = self.inquiry()
        self.assertNotEqual(first[1], IN_RESET)
        self.assertEqual(first, self.inquiry())

    def ok(self, number, request=b""):
        reply = self.host.command(number, request)
        self.assertEqual(session.status(reply), (0, 0), session.error_text(reply))
        return session.payload(reply)

    def registers(self, numbers, values=None):
        entries = b"".join(struct.pack("<II", n, 4) for n in numbers)
        data = b"" if values is None else b"".join(struct.pack("<I", v) for v in values)
        return struct.pack(">III", 0, NO_THREAD_CONTEXT, len(numbers)) + entries + data

    def read(self, *numbers):
        data = self.ok(42, self.registers(numbers))
        return list(struct.unpack("<%dI" % len(numbers), data))

    def write(self, values):
        self.ok(41, self.registers(list(values), list(values.values())))

    def resume(self, steps=0):
        self.ok(34, struct.pack(">I", steps) + THREAD_0)

    def halt(self):
        self.ok(33, THREAD_0)

    def inquiry(self):
        address, state, detail = struct.unpack(">QQQ", self.ok(35)[:24])
        return address, state, detail

    def until_stopped(self):
        for _ in range(INQUIRIES):
            address, state, detail = self.inquiry()
            if state != RUNNING:
                return address, state, detail
        self.fail("the Jov did not stop")

    def code_word(self, n, words):
        self.ok(37, session.memory_request(CODE_BUS + 16 * n, 4, 3, struct.pack("<3I", *words),
                                           memory_type=JTAG_MEMORY))

    def start_at(self, pc):
        """Halted at pc, the Jov not having run since the reset: a stop of the next run is
        still judged as a stop of that run."""
        self.halt()
        self.write({PC: pc})

    def log(self):
        return session.diagnostic_file(self.host, "XQ Trace Log", maximum=60000)

    def test_steps_follow_the_code_words(self):
        self.start_at(10)
        for pc in (11, 12, 13):
            self.resume(1)
            address, state, _ = self.inquiry()
            self.assertEqual((address, state), (pc, SINGLE_STEPPED))
            self.assertEqual(self.read(PC), [pc])
        # A count of 2 is two steps.
        self.resume(2)
        self.assertEqual(self.inquiry()[:2], (15, SINGLE_STEPPED))

    def test_a_software_breakpoint_stops_the_jov_on_its_word(self):
        self.code_word(24, SOFTWARE_BREAKPOINT)
        self.start_at(20)
        self.resume()
        address, state, detail = self.until_stopped()
        # The Jov stops past the word; the processor moves the PC back onto it.
        self.assertEqual(address, 24)
        self.assertEqual(self.read(PC), [24])
        self.assertEqual(detail, 2)
        self.assertEqual(self.read(CONTROL)[0] >> 28 & 3, 2)
        # Past it, the Jov runs on.
        self.write({PC: 25})
        self.resume()
        self.assertEqual(self.inquiry()[1], RUNNING)
        self.halt()
        self.assertGreater(self.read(PC)[0], 25)

    def test_a_hard_reset_of_a_jov_held_in_reset_leaves_the_simulator_alone(self):
        # Never run since its reset, the Jov is held in reset.
        self.ok(32, struct.pack(">I", HARD_RESET))
        self.assertEqual(self.log().count(HELD_IN_RESET), 1)
        # Run and halted, it is reset: back at code word 0.
        self.start_at(7)
        self.resume()
        self.halt()
        self.assertGreater(self.read(PC)[0], 7)
        self.ok(32, struct.pack(">I", HARD_RESET))
        self.assertEqual(self.log().count(HELD_IN_RESET), 1)
        self.assertEqual(self.read(PC), [0])


if __name__ == "__main__":
    unittest.main()
