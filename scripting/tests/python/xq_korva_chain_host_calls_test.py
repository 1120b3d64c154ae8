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

    def word(self, address):
        """The core's memory word at the address, as the chain server holds it."""
        found = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        return int(dict(item.split("=") for item in found.split()[2:])["word"], 0)


class XQKorvaChainHostCallsTest(unittest.TestCase):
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

    def call(self, words, switch=FILE_REQUEST):
        """Runs the program from CODE through one host call with the block's words W0 to W5 (W6
        and W7 preset); answers (W6, W7) as the script reads them, after checking that the chain
        server holds the same and that the program went on past the call."""
        xq = self.xq
        xq.WriteMemory(CODE, 1, 4, [switch])
        block = list(words) + [UNTOUCHED] * (8 - len(words))
        xq.WriteMemory(BLOCK, 8, 4, block)
        xq.WriteRegister("PC", CODE)
        xq.WriteRegister("D0Re0", 0)
        self.assertTrue(xq.Run())
        deadline = time.monotonic() + STOP_LIMIT
        while xq.IsRunning():
            self.assertLess(time.monotonic(), deadline, "the program never came to its break")
            time.sleep(0.02)
        self.assertEqual(xq.ReadRegister("PC"), AFTER_CALL)
        self.assertEqual(xq.ReadRegister("D0Re0"), 1)
        read = list(xq.ReadMemoryBlock(BLOCK, 8, 4))
        self.assertEqual(read[:6], block[:6])
        self.assertEqual([self.board.word(BLOCK + 24), self.board.word(BLOCK + 28)], read[6:])
        return read[6], read[7]

    def host(self, name):
        return os.path.join(self.root, name)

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
        # The flush's block is 32 words, the last eight those call() presets; the call writes
        # none of them.
        below = SP - 128
        xq.WriteMemory(below, 24, 4, list(range(0x100, 0x118)))
        self.assertEqual(self.call([], switch=CHANNEL_FLUSH), (UNTOUCHED, UNTOUCHED))
        self.assertEqual(list(xq.ReadMemoryBlock(below, 24, 4)), list(range(0x100, 0x118)))


if __name__ == "__main__":
    unittest.main()
