"""Host calls of a program on the chain model's Korva 2.1 core, from python3 with the deliverable
module: the program stores a parameter block below its stack pointer and executes a host-call
SWITCH word; XQ serves the call from the file-server root, writes the result and errno into the
block's last two words and lets the program go on past the SWITCH to the break word after it.
The host side is read back from the scratch root (file contents compared as cmp compares them),
the answers through the script's memory reads and through the chain server's view of the core's
memory, the second path."""
import errno
import filecmp
import os
import shutil
import tempfile
import time
import unittest

import XQscript
from xq_korva_chain_breakpoint_test import CODE
from xq_korva_chain_identity_test import KorvaIdentityBoard

FILE_REQUEST = 0xAFC00208
CHANNEL_FLUSH = 0xAFC10020
CONTROL_REQUEST = 0xAFC30006
BLOCK_WORDS = {FILE_REQUEST: 8, CHANNEL_FLUSH: 32, CONTROL_REQUEST: 6}
# The SWITCH, an increment of D0.0 past it, the break word the program stops on.
PROGRAM = [FILE_REQUEST, 0xA1000001, 0xA4000000]
AFTER_CALL = CODE + 8
SP = 0x10002000
BLOCK = SP - 32
PATHS = 0x10003000
DATA = 0x10004000
READ_BACK = 0x10005000
STOP_LIMIT = 10
# The program's errno numbers where they differ from the host's.
PROGRAM_ENAMETOOLONG = 91
# The script's answer to an assert that stops the program there.
STOP_AT_ASSERT = 0
UNTOUCHED = 0x5A5A5A5A
PAYLOAD = bytes(range(1, 41))


class KorvaHostCallBoard(KorvaIdentityBoard):
    """One little-endian Korva 2.1 core whose thread 0 starts at CODE with its stack pointer at
    SP."""

    def __init__(self):
        super().__init__(4, [12])
        words = ["mem=0x%x:0x%x" % (CODE + 4 * k, word) for k, word in enumerate(PROGRAM)]
        self.description += "," + ",".join(
            words + ["reg=0:5:0:0x%x" % CODE, "reg=0:3:0:0x%x" % SP])

    def korva_pc(self):
        found = self.ask("korva 0x%x" % CODE, "korva ", "its Korva core")
        return int(dict(item.split("=") for item in found.split()[2:])["pc"], 0)

    def word(self, address):
        """The core's memory word at the address, as the chain server holds it."""
        found = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        return int(dict(item.split("=") for item in found.split()[2:])["word"], 0)


class HostCallCase(unittest.TestCase):
    """A board and an XQ connected to its core for the tests of a class, a scratch
    file-server root for each test."""

    @classmethod
    def setUpClass(cls):
        cls.board = KorvaHostCallBoard().start()
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        if not cls.xq.AddTarget(cls.board.identifier):
            raise AssertionError(cls.xq.GetScanTargetLog(cls.board.identifier))
        if cls.xq.IsRunning():
            cls.xq.Stop()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.xq.Disconnect()
        finally:
            cls.board.stop()

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="xq_korva_host_calls_")
        self.xq.SetFileServerRoot(self.root, "/")

    def tearDown(self):
        self.xq.SetFileServerRoot("", "/")
        shutil.rmtree(self.root)

    def path(self, text, slot=0):
        """A NUL-ended path text in the program's memory; its address and length."""
        address = PATHS + 0x100 * slot
        data = text.encode() + b"\0"
        self.xq.WriteMemory(address, len(data), 1, list(data))
        return address, len(text)

    def run_to_stop(self, switch, words):
        """Runs the program from CODE with the switch word and the block below the stack
        pointer: the words given, the rest of the switch's block preset, until the core stops;
        answers the block as the script reads it after checking that the chain server holds the
        same last two words."""
        xq = self.xq
        xq.WriteMemory(CODE, 1, 4, [switch])
        size = BLOCK_WORDS[switch]
        block = list(words) + [UNTOUCHED] * (size - len(words))
        xq.WriteMemory(SP - 4 * size, size, 4, block)
        xq.WriteRegister("PC", CODE)
        xq.WriteRegister("D0Re0", 0)
        self.assertTrue(xq.Run())
        deadline = time.monotonic() + STOP_LIMIT
        while xq.IsRunning():
            self.assertLess(time.monotonic(), deadline, "the program never stopped")
            time.sleep(0.02)
        read = list(xq.ReadMemoryBlock(SP - 4 * size, size, 4))
        self.assertEqual(read[:-2], block[:-2])
        self.assertEqual([self.board.word(SP - 8), self.board.word(SP - 4)], read[-2:])
        return read

    def call(self, words, switch=FILE_REQUEST):
        """Runs the program from CODE through one host call with the block's words W0 to W5 (W6
        and W7 preset); answers (W6, W7) as the script reads them, after checking that the chain
        server holds the same and that the program went on past the call."""
        read = self.run_to_stop(switch, words)
        # Past the call, at the break word.
        self.assertEqual(self.xq.ReadRegister("PC"), AFTER_CALL)
        self.assertEqual(self.xq.ReadRegister("D0Re0"), 1)
        return read[-2], read[-1]

    def stopped_at_the_call(self):
        self.assertEqual(self.xq.ReadRegister("PC"), CODE)
        self.assertEqual(self.board.korva_pc(), CODE)
        self.assertEqual(self.xq.ReadRegister("D0Re0"), 0)

    def host(self, name):
        return os.path.join(self.root, name)


class XQKorvaChainHostCallsTest(HostCallCase):
    def test_files_are_made_written_read_and_removed(self):
        xq = self.xq
        path, length = self.path("made.bin")
        # Create: read-write, creating and truncating, whatever the program's flags.
        descriptor, error = self.call([1, 0, 0, length, 0o600, path])
        self.assertEqual(error, 0)
        self.assertTrue(os.path.isfile(self.host("made.bin")))
        xq.WriteMemory(DATA, len(PAYLOAD), 1, list(PAYLOAD))
        self.assertEqual(self.call([3, 0, 0, len(PAYLOAD), DATA, descriptor]), (len(PAYLOAD), 0))
        # Back to the start and read it all again.
        self.assertEqual(self.call([6, 0, 0, 0, 0, descriptor]), (0, 0))
        xq.WriteMemory(READ_BACK, len(PAYLOAD), 1, [0] * len(PAYLOAD))
        self.assertEqual(self.call([2, 0, 0, 64, READ_BACK, descriptor]), (len(PAYLOAD), 0))
        self.assertEqual(bytes(xq.ReadMemoryBlock(READ_BACK, len(PAYLOAD), 1)), PAYLOAD)
        # A positioned read of the last ten bytes.
        self.assertEqual(self.call([20, 0, 30, 10, READ_BACK, descriptor]), (10, 0))
        self.assertEqual(bytes(xq.ReadMemoryBlock(READ_BACK, 10, 1)), PAYLOAD[30:])
        self.assertEqual(self.call([4, 0, 0, 0, 0, descriptor]), (0, 0))
        with tempfile.NamedTemporaryFile(dir=self.root, delete=False) as expected:
            expected.write(PAYLOAD)
        self.assertTrue(filecmp.cmp(self.host("made.bin"), expected.name, shallow=False))

        # Open for reading (flags 0) a file the host made; a read of it.
        with open(self.host("given.txt"), "wb") as given:
            given.write(b"from the host\n")
        path, length = self.path("given.txt", 1)
        descriptor, error = self.call([0, 0, length, 0, 0, path])
        self.assertEqual(error, 0)
        self.assertEqual(self.call([2, 0, 0, 64, READ_BACK, descriptor]), (14, 0))
        self.assertEqual(bytes(xq.ReadMemoryBlock(READ_BACK, 14, 1)), b"from the host\n")
        self.assertEqual(self.call([4, 0, 0, 0, 0, descriptor]), (0, 0))

        # A directory made and removed, a file unlinked.
        path, length = self.path("sub", 2)
        self.assertEqual(self.call([14, 0, 0, length, 0o755, path]), (0, 0))
        self.assertTrue(os.path.isdir(self.host("sub")))
        self.assertEqual(self.call([15, 0, 0, 0, length, path]), (0, 0))
        self.assertFalse(os.path.exists(self.host("sub")))
        path, length = self.path("given.txt", 1)
        self.assertEqual(self.call([7, 0, 0, 0, length, path]), (0, 0))
        self.assertFalse(os.path.exists(self.host("given.txt")))

    def test_failures_answer_the_programs_errno(self):
        path, length = self.path("missing.txt")
        self.assertEqual(self.call([0, 0, length, 0, 0, path]),
                         (0xFFFFFFFF, errno.ENOENT))
        # A path length past the longest path: the host's ENAMETOOLONG (36) in the program's
        # numbering.
        self.assertEqual(errno.ENAMETOOLONG, 36)
        result, error = self.call([1, 0, 0, 9000, 0, path])
        self.assertEqual((result, error), (0xFFFFFFFF, PROGRAM_ENAMETOOLONG))
        # A path that leaves the root is refused; nothing is made outside it.
        outside = os.path.basename(self.root) + "_outside"
        path, length = self.path("../" + outside)
        result, error = self.call([1, 0, 0, length, 0, path])
        self.assertEqual(result, 0xFFFFFFFF)
        self.assertNotEqual(error, 0)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.root), outside)))
        # A descriptor never opened.
        self.assertEqual(self.call([4, 0, 0, 0, 0, 99]), (0xFFFFFFFF, errno.EBADF))

    def test_a_channel_flush_lets_the_program_go_on(self):
        xq = self.xq
        # The flush's block is 32 words; the call writes none of them.
        words = list(range(0x100, 0x120))
        self.assertEqual(self.call(words, switch=CHANNEL_FLUSH), (0x11E, 0x11F))
        self.assertEqual(list(xq.ReadMemoryBlock(SP - 128, 32, 4)), words)


class Asserts:
    """An assert listener: keeps what it hears and answers whether to stop there."""

    def __init__(self, stop):
        self.stop = stop
        self.heard = []

    def on_assert(self, target, address, message, file, line):
        self.heard.append((target, address, message, file, line))
        return self.stop


class XQKorvaChainControlRequestsTest(HostCallCase):
    def assert_position(self):
        """The expression, source file and line of an assert in D0Ar2, D1Ar3 and D0Ar4, as the
        Ruv routines leave them."""
        xq = self.xq
        expression, _ = self.path("count == 3", 0)
        source, _ = self.path("tasks/sum.c", 1)
        xq.WriteRegister("D0Ar2", expression)
        xq.WriteRegister("D1Ar3", source)
        xq.WriteRegister("D0Ar4", 217)
        self.assertEqual([xq.ReadRegister(r) for r in ("D0Ar2", "D1Ar3", "D0Ar4")],
                         [expression, source, 217])

    def assert_call(self, stop):
        """An assert with position: the expression, source file and line in D0Ar2, D1Ar3 and
        D0Ar4, as the Ruv routines leave them."""
        xq = self.xq
        self.assert_position()
        listener = Asserts(stop)
        xq.ForceAssertionFailure(listener)
        try:
            read = self.run_to_stop(CONTROL_REQUEST, [1, 21, 22, 23, 24, 25])
        finally:
            xq.ForceAssertionFailure(False)
        # Without the Ruv routines' frames the assert has no address.
        self.assertEqual(listener.heard,
                         [(xq.GetCurrentTarget(), 2 ** 64 - 1, "count == 3", "tasks/sum.c",
                           217)])
        # A control request writes nothing into its block.
        self.assertEqual(read, [1, 21, 22, 23, 24, 25])
    def test_an_assert_the_script_stops_at_stops_the_program_there(self):
        self.assert_call(True)
        # The listener's answer stops the thread at once, or (now and then, as the stop is met)
        # the thread waits for the script to give that answer.
        if self.xq.GetThreadStatus()[4] == "RUN-IN PROGRESS [AWAITING INPUT]":
            self.xq.HandleAssert(STOP_AT_ASSERT)
        self.assertFalse(self.xq.IsRunning())
        self.stopped_at_the_call()

    def test_an_assert_answered_later_goes_on_past_the_call_once(self):
        xq = self.xq
        self.assert_position()
        # Without a listener the thread waits for the script's answer; the call that finds it
        # waiting raises.
        xq.ForceAssertionFailure(True)
        try:
            with self.assertRaises(XQscript.AssertionFailed):
                self.run_to_stop(CONTROL_REQUEST, [1, 21, 22, 23, 24, 25])
            self.assertEqual(xq.GetThreadStatus()[4], "RUN-IN PROGRESS [AWAITING INPUT]")
            self.stopped_at_the_call()
            # Going on: the program runs on past the call to its break, and does not make the
            # request again (a second assert would wait, and raise, again).
            xq.HandleAssert(1)
            deadline = time.monotonic() + STOP_LIMIT
            while xq.IsRunning():
                self.assertLess(time.monotonic(), deadline, "the program never stopped")
                time.sleep(0.02)
            self.assertEqual(xq.ReadRegister("PC"), AFTER_CALL)
            self.assertEqual(self.board.korva_pc(), AFTER_CALL)
            self.assertEqual(xq.ReadRegister("D0Re0"), 1)
            self.assertNotIn("AWAITING INPUT", xq.GetThreadStatus()[4])
        finally:
            xq.ForceAssertionFailure(False)

    def test_a_thread_exit_stops_the_program_and_closes_its_files(self):
        path, length = self.path("left_open.txt")
        descriptor, error = self.call([1, 0, 0, length, 0o600, path])
        self.assertEqual(error, 0)
        read = self.run_to_stop(CONTROL_REQUEST, [0, 0, 0, 0, 0, 3])
        self.assertEqual(read, [0, 0, 0, 0, 0, 3])
        self.stopped_at_the_call()
        # The exit released the thread's files: the descriptor is no longer the program's.
        self.assertEqual(self.call([4, 0, 0, 0, 0, descriptor]), (0xFFFFFFFF, errno.EBADF))


if __name__ == "__main__":
    unittest.main()
