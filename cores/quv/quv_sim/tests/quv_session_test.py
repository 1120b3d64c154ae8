"""A host session with XQ-sim serving the Quv core of the stand-in XQtiny library: the Quv
processor answers the host's commands with the registers and memory the library keeps for the
core. The library moves registers by index and has no control commands, so the processor's
constants and computed registers are its own and the rest reach the library by number.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file,
the folder of the simulator session test whose server this test shares.
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, sys.argv.pop(4))
import sim_target_session_test as session  # noqa: E402  (takes the first three arguments)

QUV_220 = "quv:1"
QUV_320 = "quv:1:0x100f:0x0F010004"
LEAVE_RUNNING = 1
NO_THREAD_CONTEXT = 0xFFFF

PC, CONTROL, SINGLE_STEP, STACK_STATUS = 141, 142, 160, 161
STACK_USED, STACK_TOP, CODE_WORD_SIZE = 165, 166, 183
JTAG_MEMORY = 16
# CONTROL of a halted Jov: the halt reason in bits 29-28.
HALTED_BY_DEBUGGER = 0x10000000
STEPPED = 0x30000000


def command(host, number, request=b"", flags=0):
    return host.command(number, request, flags=flags)


def register_request(numbers, values=None):
    entries = b"".join(struct.pack("<II", n, 4) for n in numbers)
    data = b"" if values is None else b"".join(struct.pack("<I", v) for v in values)
    return struct.pack(">III", 0, NO_THREAD_CONTEXT, len(numbers)) + entries + data


class QuvSession:
    """The cases of both generations; a mixin, so that it does not run on its own."""

    socs = QUV_220

    def setUp(self):
        self.host = session.server(socs=self.socs)

    def tearDown(self):
        self.host.close()

    def ok(self, number, request=b"", flags=0):
        reply = command(self.host, number, request, flags)
        self.assertEqual(session.status(reply), (0, 0), session.error_text(reply))
        return session.payload(reply)

    def read(self, *numbers, flags=0):
        data = self.ok(42, register_request(numbers), flags)
        return list(struct.unpack("<%dI" % len(numbers), data))

    def write(self, values):
        self.ok(41, register_request(list(values), list(values.values())))

    def test_the_core_is_described_as_a_quv_core(self):
        self.ok(6)
        tdd = session.payload(self.host.command(4))
        # The core's 216-byte record: kind 3, one thread.
        at = tdd.find(struct.pack("<II", 216, 3))
        self.assertGreaterEqual(at, 0)
        record = struct.unpack("<54I", tdd[at:at + 216])
        self.assertEqual(record[36:40], (32, 153, 153, 153))
        self.ok(50)
        log = session.diagnostic_file(self.host, "XQ Trace Log", maximum=60000)
        self.assertIn("Connected To JOV220", log)

    def test_registers_by_index_and_the_processors_own(self):
        self.write({PC: 0x123, STACK_STATUS: 0x00050003})
        self.assertEqual(self.read(PC, STACK_STATUS), [0x123, 0x00050003])
        self.assertEqual(self.read(STACK_USED, STACK_TOP, CODE_WORD_SIZE), [5, 3, 96])
        # Connecting switched register access on.
        self.assertEqual(self.read(205, 206, 207), [1, 1, 1])

    def test_run_and_halt_through_the_control_word(self):
        thread_0 = struct.pack("<III", 0, 0, 0)
        self.ok(34, struct.pack(">I", 0) + thread_0)
        self.assertEqual(self.read(CONTROL, flags=LEAVE_RUNNING), [0x40000000])
        self.ok(35)
        self.ok(33, thread_0)
        # Halted by the debugger: halt reason 1. The Jov ran on through its (empty) code.
        self.assertEqual(self.read(CONTROL), [HALTED_BY_DEBUGGER])
        halted_at = self.read(PC)[0]
        self.assertGreater(halted_at, 0)
        # A step count of 3 reaches the Jov as three steps, each one code word.
        self.ok(34, struct.pack(">I", 3) + thread_0)
        self.assertEqual(self.read(CONTROL, SINGLE_STEP, PC), [STEPPED, 1, halted_at + 3])

    def test_unknown_registers_are_refused(self):
        reply = command(self.host, 42, register_request([5000]))
        self.assertEqual(session.status(reply)[0], 2, session.error_text(reply))

    def test_without_a_layout_nothing_of_the_librarys_memory_is_mapped(self):
        for memory_type in (0, 8, 9, 10, JTAG_MEMORY):
            reply = command(self.host, 36, session.memory_request(0x100, 4, 1,
                                                                  memory_type=memory_type))
            self.assertEqual(session.status(reply)[0], 2, session.error_text(reply))


class QuvSessionTest(QuvSession, unittest.TestCase):
    pass


class Quv320SessionTest(QuvSession, unittest.TestCase):
    socs = QUV_320

    def test_the_core_is_described_as_a_quv_core(self):
        self.ok(4)
        log = session.diagnostic_file(self.host, "XQ Trace Log", maximum=60000)
        self.assertIn("Connected To JOV320", log)

    def test_without_a_layout_nothing_of_the_librarys_memory_is_mapped(self):
        pass

    def test_the_jtag_memory_is_the_librarys_plain_memory(self):
        for address, data in ((0x100, b"\x01\x02\x03\x04"), (0x80000010, bytes(range(12)))):
            self.ok(37, session.memory_request(address, 1, len(data), data,
                                               memory_type=JTAG_MEMORY))
            self.assertEqual(self.ok(36, session.memory_request(address, 1, len(data),
                                                                memory_type=JTAG_MEMORY)),
                             data)
        # The old cores' memories are not there.
        reply = command(self.host, 36, session.memory_request(0x100, 4, 1, memory_type=8))
        self.assertEqual(session.status(reply)[0], 2, session.error_text(reply))


if __name__ == "__main__":
    unittest.main()
