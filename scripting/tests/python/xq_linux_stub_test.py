"""A Linux system reached through its OS stub: the stub stand-in program on loopback ports serves
processes and threads, registers and the memory of a MIPS Linux program; the script adds the
Linux probe, lists the stub's threads, reads and writes registers, reads memory, runs and stops
a thread. Every effect is read back a second way: the packets the stub logged, checked field by
field against the stub protocol's tables, and the program's bytes as objcopy gives them."""

import os
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment

SERVER = os.environ.get("XQ_LINUX_STUB_SERVER", "")
PROGRAM = os.environ.get("XQ_LINUX_STUB_PROGRAM", "")
OBJCOPY = os.environ.get("XQ_MIPS_OBJCOPY", "")

# Command codes of the stub protocol.
STOP, READ_REGISTERS, WRITE_REGISTERS, RESUME = 6, 22, 23, 28
READ_MEMORY = 20
GET_OS_INFO, GET_INFO, GET_THREADS, GET_WORD, SET_WORD = 100, 109, 115, 116, 119


def header(packet):
    """The 20-byte header's fields: command, zero bytes, sequence, status, TC, thread, length."""
    return {
        "command": packet[0],
        "zero": packet[1:4],
        "sequence": int.from_bytes(packet[4:6], "big"),
        "status": int.from_bytes(packet[6:8], "big"),
        "tc": int.from_bytes(packet[8:12], "big"),
        "thread": int.from_bytes(packet[12:16], "big"),
        "length": int.from_bytes(packet[16:20], "big"),
        "payload": packet[20:],
    }


class StubServer:
    def __init__(self):
        self.directory = tempfile.TemporaryDirectory(prefix="xq_linux_stub_")
        self.log = os.path.join(self.directory.name, "packets.log")
        scratch = os.path.join(self.directory.name, "scratch")
        os.mkdir(scratch)
        self.process = subprocess.Popen([SERVER, PROGRAM, scratch, self.log],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=program_environment())
        words = self.process.stdout.readline().split()
        assert words[0] == "port", words
        self.port = int(words[1])

    def packets(self):
        """(direction, decoded header) of every packet so far, in order."""
        with open(self.log) as log:
            return [(line[0], header(bytes.fromhex(line[2:].strip())))
                    for line in log if line.strip()]

    def requests(self, command=None):
        return [p for d, p in self.packets() if d == "<" and command in (None, p["command"])]

    def reply_to(self, request):
        replies = [p for d, p in self.packets()
                   if d == ">" and p["sequence"] == request["sequence"]]
        return replies[-1]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.directory.cleanup()


class LinuxStubTest(unittest.TestCase):
    def setUp(self):
        for name, value in (("XQ_LINUX_STUB_SERVER", SERVER), ("XQ_LINUX_STUB_PROGRAM", PROGRAM),
                            ("XQ_MIPS_OBJCOPY", OBJCOPY)):
            if not value or not os.path.exists(value):
                self.fail("%s names no file: %r" % (name, value))
        self.stub = StubServer()
        self.addCleanup(self.stub.close)
        self.xq = XQscript.CreateXQ()
        self.addCleanup(self.xq.Disconnect)
        [self.core] = self.xq.AddTarget("Linux 127.0.0.1:%d" % self.stub.port)

    def test_adding_the_probe_asks_the_stub_by_the_protocols_fields(self):
        self.assertEqual(self.core, "Linux 127.0.0.1:%d s0c0t0" % self.stub.port)
        requests = self.stub.requests()
        self.assertEqual([r["command"] for r in requests[:5]],
                         [GET_WORD, GET_INFO, GET_OS_INFO, SET_WORD, GET_THREADS])
        for r in requests:
            self.assertEqual(r["zero"], b"\0\0\0")
            self.assertEqual(r["status"], 0)
            self.assertEqual(r["length"], len(r["payload"]))
        # Sequence numbers one apart; the word asked for the system, naming no thread.
        self.assertEqual([r["sequence"] - requests[0]["sequence"] for r in requests[:5]],
                         list(range(5)))
        self.assertEqual((requests[0]["tc"], requests[0]["thread"]), (0, 0))
        # The soft-breakpoint setting, on, as the stub's word in little-endian order.
        self.assertEqual(requests[3]["payload"], bytes([1, 1, 0, 0]))
        # The stub's replies: its processor type, then OS kind 1 and its version.
        self.assertEqual(self.stub.reply_to(requests[0])["payload"], (0x2000).to_bytes(4, "big"))
        self.assertEqual(self.stub.reply_to(requests[1])["payload"],
                         (1).to_bytes(4, "big") + (0x3002).to_bytes(4, "big"))

    def test_the_stubs_threads_are_listed(self):
        self.xq.EnableOSDebug(self.core)
        threads = self.xq.GetChildThreads()
        # Thread numbers 100, 101 and 102 (TC 1): their low halves name the software threads.
        self.assertEqual(threads, [self.core + "sw99", self.core + "sw100",
                                   self.core + "tc0sw101"])
        listing = self.stub.requests(GET_THREADS)[-1]
        records = self.stub.reply_to(listing)["payload"]
        self.assertEqual(len(records), 3 * 84)
        numbers = [int.from_bytes(records[i * 84:i * 84 + 4], "big") for i in range(3)]
        self.assertEqual(numbers, [100, 101, 102])
        names = [records[i * 84 + 20:i * 84 + 84].split(b"\0")[0] for i in range(3)]
        self.assertEqual(names, [b"init", b"worker", b""])

    def test_the_stubs_thread_names_reach_the_scripts(self):
        self.xq.EnableOSDebug(self.core)
        threads = self.xq.GetChildThreads()
        records = self.stub.reply_to(self.stub.requests(GET_THREADS)[-1])["payload"]
        # The names the stub sent; a record without one gets the default name of its software
        # thread number, the record's thread number.
        expected = []
        for i in range(len(threads)):
            record = records[i * 84:(i + 1) * 84]
            name = record[20:].split(b"\0")[0].decode()
            expected.append(name or "Linux Thread %d" % int.from_bytes(record[0:4], "big"))
        self.assertEqual(expected, ["init", "worker", "Linux Thread 102"])
        self.assertEqual([info[5] for info in self.xq.GetTargetInfo(threads)], expected)
        self.assertEqual(self.xq.GetTargetInfo(threads[1]),
                         "Linux 127.0.0.1:%d (Linux 127.0.0.1:%d) : 1 - MIPS-VPE0^worker"
                         % (self.stub.port, self.stub.port))

    def test_registers_are_read_and_written_through_the_stub(self):
        self.xq.EnableOSDebug(self.core)
        thread = self.xq.GetChildThreads()[1]
        self.xq.SelectTarget(thread)
        value = self.xq.ReadRegister("a0")
        read = self.stub.requests(READ_REGISTERS)[-1]
        self.assertEqual(read["thread"], 101)
        self.assertEqual(read["payload"][:2], b"\0\0")
        size = int.from_bytes(read["payload"][2:4], "big")
        block = self.stub.reply_to(read)["payload"]
        self.assertEqual(len(block), size)
        # A Linux agent's system is little-endian.
        self.assertIn(value.to_bytes(4, "little"), [block[i:i + 4] for i in range(0, size, 4)])

        self.assertTrue(self.xq.WriteRegister("a0", 0x12345678))
        self.assertEqual(self.xq.ReadRegister("a0"), 0x12345678)
        written = self.stub.requests(WRITE_REGISTERS)[-1]
        self.assertEqual(written["thread"], 101)
        data = written["payload"][4:]
        self.assertEqual(int.from_bytes(written["payload"][2:4], "big"), len(data))
        offsets = [i for i in range(0, len(data), 4) if data[i:i + 4] == bytes.fromhex("78563412")]
        self.assertEqual(len(offsets), 1)
        # The block read after the write carries the value where the write put it.
        again = self.stub.reply_to(self.stub.requests(READ_REGISTERS)[-1])["payload"]
        self.assertEqual(again[offsets[0]:offsets[0] + 4], bytes.fromhex("78563412"))

    def test_memory_is_the_programs_image(self):
        self.xq.EnableOSDebug(self.core)
        self.xq.SelectTarget(self.xq.GetChildThreads()[1])
        with tempfile.TemporaryDirectory() as scratch:
            image = os.path.join(scratch, "text.bin")
            subprocess.run([OBJCOPY, "-O", "binary", "-j", ".text", PROGRAM, image], check=True,
                           env=program_environment())
            with open(image, "rb") as text:
                expected = text.read()[:16]
        words = self.xq.ReadMemoryBlock(0xBFC00000, 4)
        self.assertEqual(b"".join(w.to_bytes(4, "little") for w in words), expected)
        read = self.stub.requests(READ_MEMORY)[-1]
        self.assertEqual(read["thread"], 101)
        self.assertEqual(read["payload"][0], 0)
        self.assertEqual(read["payload"][2:4], b"\0\0")
        self.assertEqual(int.from_bytes(read["payload"][4:8], "big"), 0xBFC00000)
        # The thread reads whole blocks: at least the 16 bytes asked, in units of the size given.
        size = read["payload"][1]
        self.assertIn(size, (1, 2, 4))
        self.assertGreaterEqual(int.from_bytes(read["payload"][8:12], "big") * size, 16)
        reply = self.stub.reply_to(read)
        self.assertEqual(reply["payload"][:16], expected)

    def test_a_thread_runs_and_stops_through_the_stub(self):
        self.xq.EnableOSDebug(self.core)
        thread = self.xq.GetChildThreads()[1]
        self.assertFalse(self.xq.IsTargetRunning(thread))
        self.assertTrue(self.xq.RunTarget(thread))
        resume = self.stub.requests(RESUME)[-1]
        self.assertEqual((resume["tc"], resume["thread"]), (0, 101))
        self.assertTrue(self.xq.IsTargetRunning(thread))
        self.assertTrue(self.xq.StopTarget(thread))
        stop = self.stub.requests(STOP)[-1]
        self.assertEqual((stop["tc"], stop["thread"]), (0, 101))
        self.assertFalse(self.xq.IsTargetRunning(thread))
        # The stub's own list shows the thread stopped again: state index 1.
        records = self.stub.reply_to(self.stub.requests(GET_THREADS)[-1])["payload"]
        self.assertEqual(records[84 + 16], 1)


if __name__ == "__main__":
    unittest.main()
