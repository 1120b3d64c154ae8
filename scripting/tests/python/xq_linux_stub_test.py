"""A Linux system reached through its OS stub: the stub stand-in program on loopback ports serves
processes and threads, registers and the memory of a MIPS Linux program; the script adds the
Linux probe, lists the stub's threads and their names, reads and writes registers, reads memory,
runs and stops a thread, and loads a program that the stub is sent and starts. Every effect is
read back a second way: the packets the stub logged, checked field by field against the stub
protocol's tables, the files in the stub's scratch directory, and the program's bytes and
sections as objcopy and readelf give them."""

import faulthandler
import os
import re
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment

SERVER = os.environ.get("XQ_LINUX_STUB_SERVER", "")
PROGRAM = os.environ.get("XQ_LINUX_STUB_PROGRAM", "")
OBJCOPY = os.environ.get("XQ_MIPS_OBJCOPY", "")
READELF = "/usr/bin/readelf"

# Command codes of the stub protocol.
STOP, READ_REGISTERS, WRITE_REGISTERS, RESUME = 6, 22, 23, 28
READ_MEMORY = 20
GET_OS_INFO, GET_INFO, GET_THREADS, GET_WORD, SET_WORD = 100, 109, 115, 116, 119
CLOSE_FILE, WRITE_FILE, START_PROGRAM, OPEN_FILE = 106, 107, 110, 111
# The packet the stub sends on its own when a thread (a program it started) appeared.
THREAD_APPEARED = 249
MODE = bytes([1, 0, 0, 0])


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


def readelf(*arguments):
    return subprocess.run([READELF, "-W"] + list(arguments), check=True, capture_output=True,
                          text=True, env=program_environment()).stdout


def sections(path):
    """(name, type, address, offset, size) of every section but the null one, as readelf
    lists them."""
    found = []
    for line in readelf("-S", path).splitlines():
        match = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+)",
                         line)
        if match and match.group(1) != "0":
            found.append((match.group(2), match.group(3), int(match.group(4), 16),
                          int(match.group(5), 16), int(match.group(6), 16)))
    return found


def program_headers(path):
    return [line.split() for line in readelf("-l", path).splitlines()
            if re.match(r"\s+[A-Z_]+\s+0x[0-9a-f]+ 0x", line)]


def stripped_copy_expected(path):
    """What a copy of the program without the sections after its loaded image holds: the
    sections before the first one at or after the end of the segments' file bytes (that one too
    when it has no file bytes: no header describes bytes the copy lacks), then the section-name
    table moved to where that section starts; and that place."""
    end = max(int(h[1], 16) + int(h[4], 16) for h in program_headers(path))
    listed = sorted(sections(path), key=lambda section: section[3])
    names = [section for section in listed if section[0] == ".shstrtab"][0]
    cut = [i for i, section in enumerate(listed) if section[3] >= end and section != names][0]
    without_bytes = listed[cut][1] == "NOBITS" or listed[cut][4] == 0
    kept = listed[:cut + 1] if without_bytes else listed[:cut]
    if names not in kept:
        kept.append((names[0], names[1], names[2], listed[cut][3], names[4]))
    return kept, listed[cut][3]


class StubServer:
    def __init__(self):
        self.directory = tempfile.TemporaryDirectory(prefix="xq_linux_stub_")
        self.log = os.path.join(self.directory.name, "packets.log")
        self.scratch = os.path.join(self.directory.name, "scratch")
        os.mkdir(self.scratch)
        self.process = subprocess.Popen([SERVER, PROGRAM, self.scratch, self.log],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=program_environment())
        words = self.process.stdout.readline().split()
        assert words[0] == "port", words
        self.port = int(words[1])

    def command(self, line):
        """Tells the stub what to do next; it answers once that holds."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        assert answer == "ok", (line, answer)

    def scratch_path(self, target_path):
        """Where the stub keeps a file written at the target path."""
        return os.path.join(self.scratch, target_path.replace("/", "_"))

    def packets(self):
        """(direction, decoded header) of every packet so far, in order."""
        with open(self.log) as log:
            lines = log.read().split("\n")
        # The last piece is a line the stub is still writing, or nothing.
        return [(line[0], header(bytes.fromhex(line[2:].strip())))
                for line in lines[:-1] if line.strip()]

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

    def test_a_new_connection_to_the_same_stub_lists_its_threads_again(self):
        self.xq.EnableOSDebug(self.core)
        first = self.xq.GetChildThreads()
        self.assertEqual(len(first), 3)
        self.xq.Disconnect()
        listings = len(self.stub.requests(GET_THREADS))
        again = XQscript.CreateXQ()
        self.addCleanup(again.Disconnect)
        [core] = again.AddTarget("Linux 127.0.0.1:%d" % self.stub.port)
        again.EnableOSDebug(core)
        self.assertEqual(again.GetChildThreads(), first)
        # The new connection asked the stub for its list: the threads come from its answer.
        self.assertGreater(len(self.stub.requests(GET_THREADS)), listings)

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


class LinuxProgramStartTest(unittest.TestCase):
    """A program loaded onto the Linux core with its image: the stub is sent the program without
    its debug information and asked to start it; the load returns once the stub reports the
    start."""

    def setUp(self):
        for name, value in (("XQ_LINUX_STUB_SERVER", SERVER), ("XQ_LINUX_STUB_PROGRAM", PROGRAM)):
            if not value or not os.path.exists(value):
                self.fail("%s names no file: %r" % (name, value))
        if not os.path.exists(READELF):
            self.fail("no readelf at " + READELF)
        # A load that waits for ever ends the test program with the stacks shown.
        faulthandler.dump_traceback_later(120, exit=True)
        self.addCleanup(faulthandler.cancel_dump_traceback_later)
        self.stub = StubServer()
        self.addCleanup(self.stub.close)
        self.xq = XQscript.CreateXQ()
        self.addCleanup(self.xq.Disconnect)
        [self.core] = self.xq.AddTarget("Linux 127.0.0.1:%d" % self.stub.port)
        self.xq.SelectTarget(self.core)

    def reply_and_report(self):
        """The start request, the stub's reply and the packet that followed the reply."""
        packets = self.stub.packets()
        [start] = self.stub.requests(START_PROGRAM)
        replied = [i for i, (d, p) in enumerate(packets)
                   if d == ">" and p["command"] == START_PROGRAM
                   and p["sequence"] == start["sequence"]]
        self.assertEqual(len(replied), 1)
        # What the stub sent next, before it was asked anything else.
        following = packets[replied[0] + 1:replied[0] + 2]
        report = following[0][1] if following and following[0][0] == ">" else None
        return start, packets[replied[0]][1], report

    def test_the_program_is_copied_without_its_debug_information_and_started(self):
        self.xq.LoadProgramFile(PROGRAM, False, "-v fast")
        # The copy on the target, in the stub's scratch directory.
        copied = self.stub.scratch_path(PROGRAM)
        with open(copied, "rb") as f:
            copy = f.read()
        with open(PROGRAM, "rb") as f:
            original = f.read()
        kept, end = stripped_copy_expected(PROGRAM)
        self.assertEqual(sections(copied), kept)
        self.assertNotIn(".debug_info", [section[0] for section in sections(copied)])
        self.assertNotIn(".symtab", [section[0] for section in sections(copied)])
        self.assertEqual(program_headers(copied), program_headers(PROGRAM))
        # Up to the cut the bytes are the program's own, but for the section table's place,
        # count and name-table index in the ELF header.
        self.assertEqual(copy[:32], original[:32])
        self.assertEqual(copy[36:48], original[36:48])
        self.assertEqual(copy[52:end], original[52:end])
        names = [s for s in kept if s[0] == ".shstrtab"][0]
        self.assertEqual(copy[end:end + names[4]],
                         original[[s for s in sections(PROGRAM) if s[0] == ".shstrtab"][0][3]:]
                         [:names[4]])
        # The section table follows the names: the kept headers and the null one, 40 bytes each
        # in a 32-bit program.
        self.assertEqual(len(copy), end + names[4] + 40 * (len(kept) + 1))

        # The packets: the file opened at the program's path, written in blocks of 4096 bytes
        # that make up the copy, closed, then the start with path and arguments; the mode, 1 in
        # little-endian order, is the load's second option, set unless the script clears it.
        [opened] = self.stub.requests(OPEN_FILE)
        self.assertEqual(len(opened["payload"]), 255)
        self.assertEqual(opened["payload"][:4 + len(PROGRAM) + 1],
                         MODE + PROGRAM.encode() + b"\0")
        handle = self.stub.reply_to(opened)["payload"]
        writes = self.stub.requests(WRITE_FILE)
        self.assertEqual([w["payload"][:4] for w in writes], [handle] * len(writes))
        self.assertEqual([len(w["payload"]) - 8 for w in writes],
                         [4096] * (len(copy) // 4096) + [len(copy) % 4096])
        self.assertEqual(b"".join(w["payload"][8:] for w in writes), copy)
        [closed] = self.stub.requests(CLOSE_FILE)
        self.assertEqual(closed["payload"], handle)
        start, reply, report = self.reply_and_report()
        self.assertEqual(start["payload"],
                         MODE + PROGRAM.encode() + b"\0" + b"-v fast\0")
        self.assertEqual(reply["status"], 0)
        # The stub's report came after the reply: the program runs as a process of its own,
        # the one the stub lists under the program's name.
        name = os.path.basename(PROGRAM)
        listing = self.stub.reply_to(self.stub.requests(GET_THREADS)[-1])["payload"]
        records = [listing[i:i + 84] for i in range(0, len(listing), 84)]
        [process] = [int.from_bytes(r[0:4], "big") for r in records
                     if r[20:].split(b"\0")[0] == name.encode()]
        self.assertEqual(report["command"], THREAD_APPEARED)
        self.assertEqual(report["status"], 0)
        self.assertEqual((report["tc"], report["thread"]), (0, process))
        self.assertEqual(report["payload"], process.to_bytes(4, "little") +
                         (1).to_bytes(4, "little") + name.encode() + b"\0")
        # The scripts see the process's thread by the name the stub gave it.
        thread = "%ssw%d" % (self.core, process - 1)
        self.assertIn(thread, self.xq.GetChildThreads())
        self.assertEqual(self.xq.GetTargetInfo([thread])[0][5], name)

    def test_a_second_program_is_started_and_reported_too(self):
        self.xq.LoadProgramFile(PROGRAM, False)
        self.xq.SelectTarget(self.core)
        self.xq.LoadProgramFile(PROGRAM, False, "again")
        starts = self.stub.requests(START_PROGRAM)
        self.assertEqual([s["payload"][4 + len(PROGRAM) + 1:] for s in starts],
                         [b"\0", b"again\0"])
        reports = [p for d, p in self.stub.packets()
                   if d == ">" and p["command"] == THREAD_APPEARED]
        self.assertEqual(len(reports), 2)
        self.assertNotEqual(reports[0]["thread"], reports[1]["thread"])
        for report in reports:
            self.assertIn("%ssw%d" % (self.core, report["thread"] - 1),
                          self.xq.GetChildThreads())

    def test_a_report_from_before_the_load_does_not_pass_for_its_start(self):
        # A thread of the core appeared before the load was asked for; the program the load
        # asks for does not start, which the stub tells well after its reply.
        self.stub.command("report-thread 777")
        self.stub.command("start-failed-after 300")
        with self.assertRaises(XQscript.LoadProgramFileError) as caught:
            self.xq.LoadProgramFile(PROGRAM, False)
        self.assertEqual(str(caught.exception), "Unable to start program")
        [start] = self.stub.requests(START_PROGRAM)
        self.assertEqual(self.stub.reply_to(start)["status"], 0)
        reports = [p for d, p in self.stub.packets()
                   if d == ">" and p["command"] == THREAD_APPEARED]
        self.assertEqual([(p["tc"], p["thread"], p["status"]) for p in reports],
                         [(0, 777, 0), (start["tc"], start["thread"], 0x0300)])
        # The early thread is known to the scripts by the name it was reported with.
        thread = "%ssw776" % self.core
        self.assertIn(thread, self.xq.GetChildThreads())
        self.assertEqual(self.xq.GetTargetInfo([thread])[0][5], "early")

    def test_a_start_the_stub_refuses_fails_the_load(self):
        self.stub.command("refuse %d" % START_PROGRAM)
        with self.assertRaises(XQscript.LoadProgramFileError) as caught:
            self.xq.LoadProgramFile(PROGRAM, False)
        self.assertEqual(str(caught.exception),
                         "Error: Program failed to start, possibly not a valid executable.")
        start, reply, report = self.reply_and_report()
        self.assertNotIn(reply["status"], (0, 0x100, 0x200))
        self.assertIsNone(report)
        self.assertTrue(os.path.exists(self.stub.scratch_path(PROGRAM)))

    def test_a_program_the_stub_reports_not_started_fails_the_load(self):
        self.stub.command("start-failed")
        with self.assertRaises(XQscript.LoadProgramFileError) as caught:
            self.xq.LoadProgramFile(PROGRAM, False)
        self.assertEqual(str(caught.exception), "Unable to start program")
        start, reply, report = self.reply_and_report()
        self.assertEqual(reply["status"], 0)
        self.assertEqual(report["command"], THREAD_APPEARED)
        self.assertNotEqual(report["status"], 0)


if __name__ == "__main__":
    unittest.main()
