"""A program of ours that asks the host for everything through UHI, on the simulated board's
MIPS32 core and on its MIPS64r6 core, in both byte orders, served by the deliverable module with the file server's root in a scratch folder: the files it writes (compared with cmp), what it prints on each channel, the
arguments it is given, its exit code, its memory range read back from its memory, standard input
from a reader and from SetStdinput, asserts answered by the script, exception reports, boot
failures, and paths that leave the root refused with their errno. The same program under
qemu-system-mips (and qemu-system-mips64 for the MIPS64r6 build) -semihosting is the oracle of
its files and console text."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (SimulatedBoard, core_address, elf_symbols, halted_core, program64_elf,
                            program_elf)

# An upper bound on how long the program takes to reach its next stop, never a pause.
LIMIT = 30
# The combined answer of the assertion listeners when the target list queues the prompt.
PROMPTED = 3
# What the program writes to uhi_out.txt: 300 letters in runs of 26, upper and lower case by
# turns, the last one a line end.
CONTENTS = bytes((ord("a") if (i // 26) % 2 else ord("A")) + i % 26 for i in range(299)) + b"\n"
# The register names of the o32 ABI, in register order.
O32 = ("zero at v0 v1 a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7 s0 s1 s2 s3 s4 s5 s6 s7 t8 t9 k0 k1 gp "
       "sp s8 ra").split()


class Channel:
    """A writer that keeps its texts in a log shared with other channels, in arrival order."""

    def __init__(self, name, log):
        self.name = name
        self.log = log

    def write(self, text):
        self.log.append((self.name, text))


class Reader:
    def __init__(self, text):
        self.text = text
        self.sizes = []

    def read(self, size):
        self.sizes.append(size)
        return self.text


class Listener:
    def __init__(self, answer=False):
        self.heard = []
        self.answer = answer

    def on_assert(self, target_id, address, message, source, line):
        self.heard.append((target_id, address, message, source, line))
        return self.answer


def text_of(log, *names):
    return "".join(text for name, text in log if name in names)


class UhiBoard:
    """The tests on one board; the classes below name the board and the program's build."""
    ENDIAN = "big"
    CORE = "mips32"
    TAP_ITEMS = ()

    @classmethod
    def program(cls):
        return program_elf("uhi", cls.ENDIAN)

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian=cls.ENDIAN, core=cls.CORE,
                                   tap_items=cls.TAP_ITEMS).start()
        cls.elf = cls.program()
        cls.symbols = elf_symbols(cls.elf)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = halted_core(self.xq, self.board.identifier)
        self.scratch = tempfile.mkdtemp(prefix="xq_uhi_")
        self.root = os.path.join(self.scratch, "root")
        os.mkdir(self.root)
        self.log = []
        xq = self.xq
        xq.SetStandardOutput(Channel("out", self.log))
        xq.SetStandardError(Channel("err", self.log))
        xq.SetThreadExitHandler(Channel("exit", self.log))
        xq.SetFileServerOutput(Channel("errors", self.log))
        xq.SetFileServerRoot(self.root)

    def tearDown(self):
        self.xq.ForceAssertionFailure(False)
        self.xq.SetStandardInput(None)
        self.xq.Disconnect()
        shutil.rmtree(self.scratch)

    def start(self, commands):
        """Loads the program with the commands as its command line and runs it to its stop."""
        self.xq.LoadProgramFile(self.elf, False, commands)
        self.assertTrue(self.xq.Run())
        self.wait()

    def wait(self):
        end = time.monotonic() + LIMIT
        while self.xq.IsRunning() and time.monotonic() < end:
            time.sleep(0.02)
        self.assertFalse(self.xq.IsRunning(), "the program did not stop")

    def traps(self):
        """Address to the function holding it, of every SDBBP 1 as the MIPS objdump lists it."""
        listing = subprocess.run(["mips-linux-gnu-objdump", "-d", self.elf], check=True,
                                 stdout=subprocess.PIPE, text=True,
                                 env=program_environment()).stdout
        function = None
        found = {}
        for line in listing.splitlines():
            if line.endswith(">:") and not line.split("<")[1].startswith(("$", ".L")):
                # Local labels ($L..., .L...) lie inside the function before them.
                function = line.split("<")[1][:-2]
            elif "\tsdbbp\t0x1" in line:
                found[int(line.split(":")[0], 16) & 0xFFFFFFFF] = function
        return found

    def assert_at_trap(self, code, function="main"):
        """The thread stands at a UHI trap of the function, asking for the operation code."""
        self.assertEqual(self.traps().get(self.pc()), function)
        self.assertEqual(self.xq.ReadRegister("t9") & 0xFFFFFFFF, code)

    def assert_stopped_at_the_assert(self):
        """Stopped in __mips_assert at its trap, or where it returns to in main, and the program
        has not gone on past the assert."""
        self.assertFalse(self.xq.IsRunning())
        function = self.traps().get(self.pc())
        if function is None:
            start, size = self.symbols["main"]
            self.assertTrue(start <= self.pc() < start + size, hex(self.pc()))
        else:
            self.assert_at_trap(14, "__mips_assert")
        self.assertEqual(text_of(self.log, "out"), "")
        self.assertEqual(text_of(self.log, "exit"), "")

    def pc(self):
        return self.xq.ReadRegister("pc") & 0xFFFFFFFF

    def read_long(self, name):
        """The program's unsigned long of that name: 4 bytes, or 8 in the 64-bit build."""
        address, size = self.symbols[name]
        words = [self.xq.ReadLong(core_address(address + n)) & 0xFFFFFFFF
                 for n in range(0, size, 4)]
        if len(words) == 1:
            return words[0]
        high, low = words if self.ENDIAN == "big" else reversed(words)
        return high << 32 | low

    def exit_text(self, code):
        return "Thread has exited - return code = %d\n" % code

    def test_files_console_arguments_memory_and_exit(self):
        self.start("files args sizes plog plogx stderr 'two words' memory")
        expected = os.path.join(self.scratch, "expected.txt")
        with open(expected, "wb") as out:
            out.write(CONTENTS)
        written = os.path.join(self.root, "uhi_out.txt")
        self.assertEqual(subprocess.run(["cmp", expected, written],
                                        env=program_environment()).returncode, 0)
        self.assertEqual(sorted(os.listdir(self.root)), ["uhi_out.txt"])
        name = os.path.basename(self.elf)
        arguments = [name, "files", "args", "sizes", "plog", "plogx", "stderr", "two words",
                     "memory"]
        self.assertEqual(
            text_of(self.log, "out"),
            "files written 300 read 300 equal seek 26 again 4 stat 0 unlink 0\n"
            + CONTENTS[26:30].decode() + "\n"
            + "".join("arg %d %s\n" % item for item in enumerate(arguments))
            + "".join("size %d %d\n" % (i, len(a) + 1) for i, a in enumerate(arguments))
            + "plog decimal 42\nplog hex beef\n")
        self.assertEqual(text_of(self.log, "err"), "to standard error\n")
        self.assertEqual(text_of(self.log, "exit"), self.exit_text(40 + len(arguments)))
        self.assertEqual(text_of(self.log, "errors"), "")
        # The whole address space is open: the range is all of kseg0, its end one past, in the
        # thread's 64-bit addresses (the 32-bit build keeps their low words).
        wide = self.symbols["memory_low"][1] == 8
        self.assertEqual(self.read_long("memory_low"),
                         0xFFFFFFFF80000000 if wide else 0x80000000)
        self.assertEqual(self.read_long("memory_high"),
                         0xFFFFFFFFA0000000 if wide else 0xA0000000)
        self.assertEqual(self.read_long("program_exit"), 40 + len(arguments))
        # The thread stays at the exit's trap.
        self.assert_at_trap(1)

    def test_standard_input_from_a_reader(self):
        reader = Reader("hello")
        self.xq.SetStandardInput(reader)
        self.start("stdin")
        self.assertEqual(reader.sizes, [10])
        self.assertEqual(text_of(self.log, "out"), "stdin 5 hello\n")
        self.assertEqual(text_of(self.log, "exit"), self.exit_text(42))

    def test_standard_input_from_set_stdinput(self):
        xq = self.xq
        xq.SetStandardInput(None)
        xq.EnableDelayedStdInput()
        self.start("stdin stdin")
        # The thread waits at the read's trap.
        self.assert_at_trap(4)
        waiting = self.pc()
        self.assertEqual(text_of(self.log, "out"), "")
        # Text longer than the count is cut to it.
        xq.SetStdinput("typed on the keyboard", 1)
        self.wait()
        self.assertEqual(text_of(self.log, "out"), "stdin 10 typed on t\n")
        self.assert_at_trap(4)
        self.assertEqual(self.xq.ReadRegister("a0"), 0)
        # Abandoned: the thread stays where it is, and a second answer finds nothing waiting.
        xq.SetStdinput("", 0)
        self.assertFalse(xq.IsRunning())
        self.assertEqual(self.pc(), waiting)
        xq.SetStdinput("late", 1)
        time.sleep(0.2)
        self.assertFalse(xq.IsRunning())
        self.assertEqual(text_of(self.log, "out"), "stdin 10 typed on t\n")
        self.assertEqual(text_of(self.log, "exit"), "")

    def test_asserts_answered_by_the_script(self):
        xq = self.xq
        listener = Listener()
        xq.ForceAssertionFailure(listener)
        trap = [a for a, f in self.traps().items() if f == "__mips_assert"][0]
        # The address as the thread reports it: in its 64 bits.
        heard = (self.target, core_address(trap), "count > 99", "uhi.c", 77)
        # Answer 3 (decide later): the thread waits in __mips_assert until HandleAssert.
        self.start("assert assert")
        self.assertEqual(listener.heard, [heard])
        self.assertEqual(self.pc(), trap)
        # Go on (1): the program prints, and the second assert waits again.
        xq.HandleAssert(1)
        self.wait()
        self.assertEqual(text_of(self.log, "out"), "after assert\n")
        self.assertEqual(listener.heard, [heard, heard])
        # Suppress (2): the thread goes on, and the same assert is passed over from now on.
        xq.HandleAssert(2)
        self.wait()
        self.assertEqual(text_of(self.log, "out"), "after assert\nafter assert\n")
        self.assertEqual(text_of(self.log, "exit"), self.exit_text(43))
        del self.log[:]
        self.start("assert")
        self.assertEqual(len(listener.heard), 2)
        self.assertEqual(text_of(self.log, "out"), "after assert\n")
        # Reset: asked again; stop (0) leaves the thread stopped at the assert.
        xq.ResetAsserts()
        del self.log[:]
        self.start("assert")
        self.assertEqual(listener.heard, [heard] * 3)
        xq.HandleAssert(0)
        self.wait()
        self.assert_stopped_at_the_assert()

    def test_a_listener_that_stops_at_the_assert(self):
        # True from the listener stops the thread at the assert; the target list's prompt is
        # answered later as well, so the thread waits either way.
        listener = Listener(answer=True)
        self.xq.ForceAssertionFailure(listener)
        self.start("assert")
        self.assertEqual(len(listener.heard), 1)
        self.assert_stopped_at_the_assert()

    def test_asserts_become_exceptions_at_the_next_call(self):
        xq = self.xq
        xq.ForceAssertionFailure(True)
        trap = [a for a, f in self.traps().items() if f == "__mips_assert"][0]
        xq.LoadProgramFile(self.elf, False, "assert")
        self.assertTrue(xq.Run())
        # The call that finds the program stopped at the assert raises, once.
        with self.assertRaises(XQscript.AssertionFailed) as caught:
            self.wait()
        self.wait()
        self.assertEqual(str(caught.exception),
                         'Assertion failed : target="%s" address=%016x message="count > 99" '
                         'file="uhi.c" line=77' % (self.target, core_address(trap)))
        self.assertEqual(xq.GetProgramFileName(), self.elf)
        self.assert_at_trap(14, "__mips_assert")
        # Off: nothing is raised; the thread waits for the answer all the same.
        xq.HandleAssert(1)
        self.wait()
        xq.ForceAssertionFailure(False)
        self.assertEqual(text_of(self.log, "out"), "after assert\n")
        self.assertEqual(text_of(self.log, "exit"), self.exit_text(42))

    def test_a_failing_listener_raises_at_the_next_call(self):
        class Failing(Listener):
            def on_assert(self, *arguments):
                raise KeyError("listener broke")

        self.xq.ForceAssertionFailure(Failing())
        self.xq.LoadProgramFile(self.elf, False, "assert")
        self.assertTrue(self.xq.Run())
        # The listener's failure comes once, at the call after the one that met the assert; on
        # a loaded machine that is now and then the call after the stop is first seen.
        raised = 0
        for _ in range(2):
            try:
                self.wait()
            except KeyError:
                raised += 1
        self.assertEqual(raised, 1)
        self.wait()
        self.assertEqual(self.xq.GetProgramFileName(), self.elf)
        self.assert_at_trap(14, "__mips_assert")

    def test_paths_that_leave_the_root_are_refused(self):
        self.start("escape")
        self.assertEqual(text_of(self.log, "out"), "escape -1 errno 2\n")
        self.assertEqual(text_of(self.log, "errors"),
                         "FileServerError : Path '/../escape.txt' attempts to access files "
                         "outside of the FileServer root '%s' : errno = 2 : No such file or "
                         "directory\n" % self.root)
        self.assertEqual(sorted(os.listdir(self.scratch)), ["root"])
        self.assertEqual(os.listdir(self.root), [])
        self.assertEqual(text_of(self.log, "exit"), self.exit_text(42))

    def test_an_exception_report_stops_the_program(self):
        self.start("exception")
        registers = [0x01010101 * n for n in range(32)]
        lines = ["UHI reported 'error error (load or store)'. Exception State:\n"]
        for n, value in enumerate(registers):
            lines.append("%-10s: %08x    " % (O32[n], value) + ("\n" if n % 4 == 3 else ""))
        lines.append("%-10s: %08x    %-10s: %08x    %-10s: %08x    %-10s: %08x\n"
                     % ("Status", 0x00400004, "Cause", 0x1C, "EPC", 0x80001234, "BadVAddr",
                        0xDEADBEEF))
        lines.append("%-10s: %08x    %-10s: %08x\n" % ("BadInstr", 0x8C820000, "BadPInstr",
                                                       0x10000003))
        self.assertEqual(text_of(self.log, "errors"), "".join(lines))
        self.assert_at_trap(15)
        self.assertEqual(text_of(self.log, "exit"), "")

    def test_a_boot_failure_stops_the_program(self):
        self.start("boot")
        self.assertEqual(text_of(self.log, "errors"), "Boot failure, reason = 7")
        self.assert_at_trap(23)
        self.assertEqual(text_of(self.log, "exit"), "")


class QemuOracle:
    """The same program under qemu-system-mips -semihosting."""
    QEMU = {"big": "qemu-system-mips", "little": "qemu-system-mipsel"}
    QEMU_CPU = "24Kf"

    def test_the_same_files_and_console_text_as_under_qemu(self):
        # qemu's log lines carry bytes past the text: they are no oracle.
        commands = "files args stderr"
        self.start(commands)
        oracle = os.path.join(self.scratch, "qemu")
        os.mkdir(oracle)
        name = os.path.basename(self.elf)
        config = ",".join(["enable=on", "target=native", "arg=" + name]
                          + ["arg=" + word for word in commands.split()])
        qemu = subprocess.run([self.QEMU[self.ENDIAN], "-M", "mipssim", "-cpu", self.QEMU_CPU,
                               "-nographic",
                               "-monitor", "none", "-serial", "none", "-nic", "none",
                               "-semihosting", "-semihosting-config", config,
                               "-kernel", self.elf],
                              cwd=oracle, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120, env=program_environment())
        self.assertEqual(qemu.returncode, 40 + 4, qemu.stderr)
        self.assertEqual(os.listdir(oracle), ["uhi_out.txt"])
        self.assertEqual(subprocess.run(["cmp", os.path.join(oracle, "uhi_out.txt"),
                                         os.path.join(self.root, "uhi_out.txt")],
                                        env=program_environment()).returncode, 0)
        # qemu writes both standard streams to its console, in order.
        self.assertEqual(qemu.stderr.decode(), text_of(self.log, "out", "err"))
        self.assertEqual(qemu.stdout, b"")
        self.assertEqual(text_of(self.log, "exit"), self.exit_text(qemu.returncode))


class UhiBoardMips32(QemuOracle, UhiBoard, unittest.TestCase):
    pass


class UhiBoardMips32Little(QemuOracle, UhiBoard, unittest.TestCase):
    ENDIAN = "little"


class UhiBoardMips64r6(QemuOracle, UhiBoard, unittest.TestCase):
    CORE = "mips64"
    QEMU = {"big": "qemu-system-mips64", "little": "qemu-system-mips64el"}
    QEMU_CPU = "I6400"

    @classmethod
    def program(cls):
        return program64_elf("uhi", cls.ENDIAN)


class UhiBoardMips64r6Little(UhiBoardMips64r6):
    ENDIAN = "little"


if __name__ == "__main__":
    unittest.main()
