"""A target behind a GDB remote protocol server: the script adds qemu-mips's gdb stub running the
GDB fixture's static MIPS program as a gdbserver target. The server's one thread becomes a MIPS32
child thread of the target's thread; its registers by name, a breakpoint by function name hit as
often as gdb-multiarch hits it on a second server, the backtrace, single steps as qemu's own
execution log shows them, and the program's exit are each compared with those oracles.

gdbserver on the fixture's i386 program spinning in its loop: the script runs it and stops it with
the interrupt; where it stopped, that it ran on between two stops and where a step takes it are
compared with what the kernel shows of the stopped process (/proc) and with gdb's stepi."""

import faulthandler
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import XQscript

PATHS = os.environ.get("XQ_GDB_FIXTURE_PATHS", "")
if PATHS:
    sys.path.insert(0, PATHS)
import gdb_fixture_paths  # noqa: E402

sys.path.insert(0, gdb_fixture_paths.HELPERS)
import gdb_servers  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                os.pardir, "testing", "rsp_fault_proxy"))
import rsp_fault_proxy  # noqa: E402

PROGRAM = gdb_fixture_paths.MIPS_STATIC_PROGRAM
QEMU = gdb_fixture_paths.QEMU_MIPS
OPTIONS = {"default-target-type": "mips32"}
HITS = 5
STEPS = 4
# The general registers by their names in the thread model, and in gdb.
NAMES = [("zero", "zero"), ("at", "at"), ("v0", "v0"), ("a0", "a0"), ("a1", "a1"),
         ("t0", "t0"), ("s0", "s0"), ("gp", "gp"), ("sp", "sp"), ("s8", "s8"), ("ra", "ra"),
         ("pc", "pc"), ("hi", "hi"), ("lo", "lo")]


def halts(xq, seconds=60):
    deadline = time.monotonic() + seconds
    while xq.IsRunning() and time.monotonic() < deadline:
        time.sleep(0.01)
    return not xq.IsRunning()


def hex_of(answer):
    match = re.search(r"0x([0-9a-f]+)", answer)
    if match is None:
        raise AssertionError("gdb answered %r" % answer)
    return int(match.group(1), 16)


def gdb(commands):
    with gdb_servers.GdbServer.qemu(QEMU, PROGRAM) as server:
        return gdb_servers.gdb_remote_answers(PROGRAM, server.address, commands)


def entry_point(program):
    header = subprocess.run(["readelf", "-h", program], check=True, capture_output=True,
                            text=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)


def executed_pcs(program):
    """The PC of every instruction qemu runs the program through, one instruction at a time."""
    with tempfile.TemporaryDirectory(prefix="xq_gdbserver_") as folder:
        log = os.path.join(folder, "exec.log")
        subprocess.run([QEMU, "-singlestep", "-d", "exec,nochain", "-D", log, program],
                       timeout=120)
        with open(log) as text:
            return [int(m.group(1), 16) for m in
                    re.finditer(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/", text.read(),
                                re.M)]


class GdbServerTargetTest(unittest.TestCase):
    def setUp(self):
        for name, value in (("qemu-mips", QEMU), ("the static MIPS program", PROGRAM)):
            if not value or not os.path.exists(value):
                self.fail("%s is missing: %r" % (name, value))
        self.server = gdb_servers.GdbServer.qemu(QEMU, PROGRAM)
        self.addCleanup(self.server.close)
        self.xq = XQscript.CreateXQ()
        self.addCleanup(self.xq.Disconnect)
        self.targets = self.xq.AddTarget("gdbserver " + self.server.address, OPTIONS)

    def child(self):
        [child] = self.xq.GetChildThreads()
        self.xq.SelectTarget(child)
        return child

    def test_the_servers_thread_is_a_mips32_child_with_gdbs_registers(self):
        self.assertEqual(len(self.targets), 1)
        child = self.child()
        self.assertEqual(child, self.targets[0] + "sw0")
        answers = gdb(["p/x $%s" % theirs for _, theirs in NAMES] + ["x/8xw &fixture_words"])
        values = self.xq.ReadRegisters([ours for ours, _ in NAMES])
        # The process's memory reads as gdb's x shows it.
        words = [int(w, 16) for w in re.findall(r"0x([0-9a-f]{8})", answers[-1].split(":", 1)[1])]
        self.assertEqual(len(words), 8, answers[-1])
        start = hex_of(answers[-1])
        block = bytes(self.xq.ReadMemoryBlock(start, 32, 0))
        self.assertEqual([int.from_bytes(block[i:i + 4], "big") for i in range(0, 32, 4)], words)
        for (ours, theirs), value, answer in zip(NAMES, values, answers):
            with self.subTest(register=ours):
                self.assertEqual(value, hex_of(answer))
        # The program waits at its entry point; a name no MIPS register has is refused.
        self.assertEqual(self.xq.ReadRegister("pc"), entry_point(PROGRAM))
        with self.assertRaises(XQscript.Error):
            self.xq.ReadRegister("no_such_register")

    def test_a_breakpoint_by_name_is_hit_as_gdb_hits_it_then_the_program_exits(self):
        commands = ["break *fixture_tick"]
        for _ in range(HITS):
            commands += ["continue", "p/x $pc", "p/x $a0"]
        commands += ["bt", "delete", "continue"]
        answers = gdb(commands)
        self.child()
        self.xq.LoadProgramFileEx(PROGRAM, False, 0x12)
        made = self.xq.CreateBreakpoint(0, "fixture_tick")
        for hit in range(HITS):
            with self.subTest(hit=hit):
                self.assertTrue(self.xq.Run())
                self.assertTrue(halts(self.xq))
                self.assertEqual(self.xq.GetThreadStatus()[4], "RUN-INTERRUPTED [BREAKPOINT]")
                self.assertEqual(self.xq.ReadRegister("pc"), hex_of(answers[2 + 3 * hit]))
                self.assertEqual(self.xq.ReadRegister("a0"), hex_of(answers[3 + 3 * hit]))
        # The backtrace names gdb's functions, innermost first.
        gdb_frames = re.findall(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\w+)", answers[1 + 3 * HITS], re.M)
        ours = [frame[1] for frame in self.xq.FrameAllDetails()]
        self.assertEqual(ours[:len(gdb_frames)], gdb_frames)
        self.assertEqual(ours[:2], ["fixture_tick", "main"])
        self.xq.ClearBreakpoint(made)
        self.assertTrue(self.xq.Run())
        # The exit ends the server's thread: it goes from the target, as gdb's inferior does.
        deadline = time.monotonic() + 60
        while self.xq.GetChildThreads() and time.monotonic() < deadline:
            time.sleep(0.05)
            try:
                self.xq.IsRunning()
            except XQscript.TargetInvalid:
                pass
        self.assertEqual(self.xq.GetChildThreads(), [])
        self.assertIn("exited with code 017", answers[-1])

    def test_steps_go_where_qemu_runs_the_program(self):
        pcs = executed_pcs(PROGRAM)
        self.child()
        self.xq.LoadProgramFileEx(PROGRAM, False, 0x12)
        made = self.xq.CreateBreakpoint(0, "fixture_tick")
        self.assertTrue(self.xq.Run())
        self.assertTrue(halts(self.xq))
        self.xq.ClearBreakpoint(made)
        at = self.xq.ReadRegister("pc")
        expected = pcs[pcs.index(at):pcs.index(at) + STEPS + 1]
        stepped = [at]
        for _ in range(STEPS):
            self.assertIs(self.xq.Step(), True)
            self.assertTrue(halts(self.xq))
            stepped.append(self.xq.ReadRegister("pc"))
        self.assertEqual(stepped, expected)


I386 = gdb_fixture_paths.I386_PROGRAM
# The i386 program keeps its words little-endian; the gdbserver kind's default is big-endian.
I386_OPTIONS = {"endian": "little"}


class GdbServerX86ByteOrderTest(unittest.TestCase):
    """An x86 process is little-endian whatever byte order its target was given."""

    def test_registers_and_words_of_an_x86_process_read_little_endian(self):
        data, _ = symbol(I386, "fixture_data")
        for options in ({}, {"endian": "big"}, I386_OPTIONS):
            with self.subTest(options=options):
                with gdb_servers.GdbServer.gdbserver(I386, []) as server:
                    xq = XQscript.CreateXQ()
                    try:
                        xq.AddTarget("gdbserver " + server.address, options)
                        [child] = xq.GetChildThreads()
                        xq.SelectTarget(child)
                        self.assertEqual(xq.ReadRegister("pc"), entry_point(I386))
                        # The data's bytes are 7i + 3: its first word, little-endian.
                        self.assertEqual(list(xq.ReadMemoryBlock(data, 1, 4)), [0x18110A03])
                    finally:
                        xq.Disconnect()


def symbol(program, name):
    """The address nm gives the symbol, and its size (0 when nm gives none)."""
    listing = subprocess.run(["nm", "-S", program], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) in (3, 4) and fields[-1] == name:
            return int(fields[0], 16), int(fields[1], 16) if len(fields) == 4 else 0
    raise AssertionError("nm finds no %s in %s" % (name, program))


def served_process(server):
    """The process gdbserver debugs: its one child, as the kernel lists it."""
    with open("/proc/%d/task/%d/children" % (server.pid, server.pid)) as listing:
        children = [int(pid) for pid in listing.read().split()]
    if len(children) != 1:
        raise AssertionError("gdbserver has the children %r" % children)
    return children[0]


def kernel_state(pid):
    with open("/proc/%d/status" % pid) as status:
        return re.search(r"^State:\s+(\S+)", status.read(), re.M).group(1)


def kernel_pc(pid):
    """The user-mode PC of a stopped process outside a system call: /proc/PID/syscall is
    "-1 SP PC" then ("running" while it runs)."""
    with open("/proc/%d/syscall" % pid) as text:
        fields = text.read().split()
    if len(fields) != 3 or fields[0] != "-1":
        raise AssertionError("the kernel gives no user-mode PC: %r" % fields)
    return int(fields[2], 16)


def kernel_word(pid, address):
    with open("/proc/%d/mem" % pid, "rb") as memory:
        memory.seek(address)
        return int.from_bytes(memory.read(4), "little")


def attach_spinning(test, faults=None):
    """Starts gdbserver on the spinning i386 program (with the fault proxy in front of it when
    faults are given) and attaches the test's XQ to it, its one child selected."""
    test.server = gdb_servers.GdbServer.gdbserver(I386, ["spin"])
    test.addCleanup(test.server.close)
    address = test.server.address
    if faults is not None:
        test.proxy = rsp_fault_proxy.FaultProxy(address, faults)
        test.addCleanup(test.proxy.close)
        address = test.proxy.address
    test.xq = XQscript.CreateXQ()
    test.addCleanup(test.xq.Disconnect)
    test.xq.AddTarget("gdbserver " + address, I386_OPTIONS)
    [child] = test.xq.GetChildThreads()
    test.xq.SelectTarget(child)


class GdbServerInterruptTest(unittest.TestCase):
    """gdbserver answers the interrupt byte (qemu-mips does not)."""

    def setUp(self):
        for name, value in (("gdbserver", gdb_fixture_paths.GDBSERVER),
                            ("the i386 program", I386)):
            if not value or not os.path.exists(value):
                self.fail("%s is missing: %r" % (name, value))
        attach_spinning(self)

    def test_stop_interrupts_the_spinning_program_where_the_kernel_has_it(self):
        spin, size = symbol(I386, "fixture_spin")
        spins, _ = symbol(I386, "fixture_spins")
        # Where gdb's stepi goes from each instruction of the loop, on a second server.
        with gdb_servers.GdbServer.gdbserver(I386, ["spin"]) as other:
            answers = gdb_servers.gdb_remote_answers(
                I386, other.address, ["break *fixture_spin", "continue", "continue", "delete",
                                      "p/x $pc", "stepi", "p/x $pc", "stepi", "p/x $pc"])
        loop = [hex_of(answers[i]) for i in (4, 6, 8)]
        self.assertEqual(loop[0], spin)
        self.assertEqual(loop[2], spin, answers)
        following = {loop[0]: loop[1], loop[1]: loop[2]}
        process = served_process(self.server)
        self.assertEqual(self.xq.ReadRegister("pc"), entry_point(I386))
        # Past the program's own trap, into the loop; nothing to stop while it is stopped.
        self.assertTrue(self.xq.Run())
        self.assertTrue(halts(self.xq))
        self.assertEqual(self.xq.ReadRegister("pc"), symbol(I386, "fixture_after_trap")[0])
        self.assertIs(self.xq.Stop(), False)
        counted = 0
        for round in range(2):
            with self.subTest(round=round):
                self.assertTrue(self.xq.Run())
                deadline = time.monotonic() + 30
                while kernel_word(process, spins) == counted and time.monotonic() < deadline:
                    time.sleep(0.005)
                self.assertIs(self.xq.IsRunning(), True)
                self.assertEqual(kernel_state(process), "R")
                self.assertIs(self.xq.Stop(), True)
                self.assertTrue(halts(self.xq))
                # Stopped by the interrupt, not at a breakpoint, on an instruction of the loop
                # where the kernel has the PC.
                self.assertEqual(self.xq.GetThreadStatus()[4], "STOP-COMPLETED [STOPPED]")
                self.assertEqual(kernel_state(process), "t")
                pc = self.xq.ReadRegister("pc")
                self.assertEqual(pc, kernel_pc(process))
                self.assertTrue(spin <= pc < spin + size, hex(pc))
                self.assertIn(pc, following)
                # The process ran between the stops: its count went on, as the kernel reads it.
                count = int.from_bytes(bytes(self.xq.ReadMemoryBlock(spins, 4, 0)), "little")
                self.assertEqual(count, kernel_word(process, spins))
                self.assertGreater(count, counted)
                counted = count
        # A step goes one instruction on, as gdb's stepi does.
        self.assertIs(self.xq.Step(), True)
        self.assertTrue(halts(self.xq))
        stepped = self.xq.ReadRegister("pc")
        self.assertEqual(stepped, following[pc])
        self.assertEqual(stepped, kernel_pc(process))
        self.assertEqual(self.xq.GetThreadStatus()[4],
                         "SINGLE STEP to 0x%08x-COMPLETED [CPU-TRACED]" % stepped)

    def test_a_stop_asked_after_the_program_stopped_on_its_own_keeps_it_stopped(self):
        spins, _ = symbol(I386, "fixture_spins")
        process = served_process(self.server)
        self.assertTrue(self.xq.Run())
        self.assertTrue(halts(self.xq))
        self.assertTrue(self.xq.Run())
        deadline = time.monotonic() + 30
        while kernel_word(process, spins) == 0 and time.monotonic() < deadline:
            time.sleep(0.005)
        # An interrupt from elsewhere (a terminal's) stops the program: gdbserver's stop reply
        # waits unread while the script asks for a stop of its own.
        os.kill(process, signal.SIGINT)
        deadline = time.monotonic() + 30
        while kernel_state(process) != "t" and time.monotonic() < deadline:
            time.sleep(0.005)
        self.assertEqual(kernel_state(process), "t")
        time.sleep(0.2)
        count = kernel_word(process, spins)
        self.assertIs(self.xq.Stop(), True)
        self.assertTrue(halts(self.xq))
        time.sleep(0.2)
        self.assertEqual(kernel_state(process), "t")
        self.assertEqual(kernel_word(process, spins), count)
        self.assertEqual(self.xq.GetThreadStatus()[4], "STOP-COMPLETED [STOPPED]")
        self.assertEqual(self.xq.ReadRegister("pc"), kernel_pc(process))
        # The next run runs, and stops when asked.
        self.assertTrue(self.xq.Run())
        deadline = time.monotonic() + 30
        while kernel_word(process, spins) == count and time.monotonic() < deadline:
            time.sleep(0.005)
        self.assertGreater(kernel_word(process, spins), count)
        self.assertIs(self.xq.Stop(), True)
        self.assertTrue(halts(self.xq))
        self.assertEqual(kernel_state(process), "t")


class GdbServerTrapInterruptTest(unittest.TestCase):
    """A server that answers the interrupt byte with a trap: the fault proxy turns gdbserver's
    interrupt stop replies into trap ones."""

    def setUp(self):
        attach_spinning(self, ["trap"])

    def test_the_trap_is_the_stop_asked_for_and_the_next_run_runs(self):
        spins, _ = symbol(I386, "fixture_spins")
        process = served_process(self.server)
        self.assertTrue(self.xq.Run())
        self.assertTrue(halts(self.xq))
        counted = 0
        for round in range(3):
            with self.subTest(round=round):
                self.assertTrue(self.xq.Run())
                deadline = time.monotonic() + 30
                while kernel_word(process, spins) == counted and time.monotonic() < deadline:
                    time.sleep(0.005)
                self.assertEqual(kernel_state(process), "R")
                self.assertIs(self.xq.Stop(), True)
                self.assertTrue(halts(self.xq))
                self.assertEqual(self.proxy.counts()["trap"], round + 1)
                self.assertEqual(self.xq.GetThreadStatus()[4], "STOP-COMPLETED [STOPPED]")
                time.sleep(0.1)
                self.assertEqual(kernel_state(process), "t")
                self.assertEqual(self.xq.ReadRegister("pc"), kernel_pc(process))
                count = kernel_word(process, spins)
                self.assertGreater(count, counted)
                counted = count


if __name__ == "__main__":
    faulthandler.enable()
    unittest.main()
