"""XQ beside another client of the same XQ-sim: an XQtiny script, or an XQ script, in a second
python3 process runs, stops, resets and changes the core of the simulated board behind XQ's
back, and neither takes a lock XQ would see (XQtiny takes no probe lock at all). XQ never
answers a core that the other process set going as halted, whether its next call asks for the
state or reads a register or memory first; a Stop it is asked for stops the core, as the other
process then reads; and nothing XQ read of the halted core in one call answers the next once the
other process acted: after it moved the pc, and after it ran the core back to the same
breakpoint and wrote registers (other than the pc) and memory there, XQ's next calls read the
registers, the locals, the frames and the memory it left; after it reset the core and stopped it
again, XQ's next call handles the core's reset.
The probe protocol carries nothing of the other connection (no reply counts or names the other
clients, and the inquiry shows the same pc and stop after such a re-halt), so each call reads
what it needs of the core again: counted by ss on XQ-sim's side of XQ's connection, a call that
reads registers or memory on the halted core costs its inquiry and its own read, a state
question one."""
import os
import re
import subprocess
import sys
import time
import unittest

import XQscript
from probe_exchanges import counted
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard, core_address, elf_symbols, program_elf

KSEG0 = 0x80000000

# The other processes: an XQtiny or an XQ on the probe, one command a line; after each they print
# the command and the state their own inquiry reads ("running" or another word).
OTHER_TINY = r"""
import sys
import XQscript

tiny = XQscript.XQtiny(sys.argv[1])
print("ready", tiny.GetState()[0], flush=True)
for line in sys.stdin:
    command = line.split()
    if command[0] == "run":
        tiny.Run()
    elif command[0] == "stop":
        tiny.Stop()
    elif command[0] == "pc":
        tiny.WriteRegister("pc", int(command[1], 16))
    elif command[0] == "reg":
        tiny.WriteRegister(command[1], int(command[2], 16))
    elif command[0] == "mem":
        tiny.WriteMemory(int(command[1], 16), int(command[2], 16), 4)
    elif command[0] == "tobreak":
        # Runs the core until it stops at a software breakpoint at the address, which goes then.
        handle = tiny.CreateBreakpoint(int(command[1], 16), 0, "mips32", None)
        tiny.Run()
        while tiny.GetState()[0] == "running":
            pass
        tiny.DeleteBreakpoint(handle)
    elif command[0] == "reset":
        tiny.HardReset()
    elif command[0] != "state":
        raise SystemExit("unknown command " + line)
    print(command[0], tiny.GetState()[0], flush=True)
"""

OTHER_XQ = r"""
import sys
import XQscript

xq = XQscript.CreateXQ()
xq.Disconnect()
xq.EnableAllMemory(sys.argv[1])
xq.AddTarget(sys.argv[1])


def state():
    return "running" if xq.IsRunning() else "halted"


print("ready", state(), flush=True)
for line in sys.stdin:
    command = line.split()
    if command[0] == "run":
        xq.Run()
    elif command[0] == "stop":
        xq.Stop()
    elif command[0] == "pc":
        xq.WriteRegister("pc", int(command[1], 16))
    elif command[0] == "reg":
        xq.WriteRegister(command[1], int(command[2], 16))
    elif command[0] == "mem":
        xq.WriteMemory(int(command[1], 16), 1, 4, [int(command[2], 16)])
    elif command[0] == "tobreak":
        # Runs the core until it stops at a software breakpoint at the address, which goes then.
        xq.CreateBreakpoint(0, "0x" + command[1])
        xq.Run()
        while xq.IsRunning():
            pass
        xq.ClearAllBreakpoints()
    elif command[0] != "state":
        raise SystemExit("unknown command " + line)
    print(command[0], state(), flush=True)
"""
# Where the other process puts the halted core: the demo program's main (as nm gives it), which
# it may run from.
DEMO_MAIN = elf_symbols(program_elf("demo", "big"))["main"][0]
# How a frame's or a register's 32-bit kseg0 address reads through the 64-bit thread class that
# serves the board's 32-bit core.
SIGN_EXTENDED = 0xFFFFFFFF00000000


class OtherClient:
    """The XQtiny process; its module is the one this test loads (same environment)."""

    def __init__(self, identifier, script=OTHER_TINY):
        self.process = subprocess.Popen([sys.executable, "-c", script, identifier],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ))
        self.expect("ready")

    def expect(self, word):
        line = self.process.stdout.readline().split()
        if not line or line[0] != word:
            raise AssertionError("the other client answered %r to %s" % (line, word))
        return line[1]

    def tell(self, command):
        """Sends the command; answers the state the other process reads after it."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.expect(command.split()[0])

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def requests_of(port, process_id):
    """The requests XQ-sim (listening on port) has received on the connection this process made
    to it, as the kernel counts the data segments on the server's side (ss -ti): one each, as a
    client sends a request in one write and waits for its reply."""
    def rows(selection):
        return subprocess.run(["ss", "-tinpH", "state", "established", selection],
                              stdout=subprocess.PIPE, text=True, check=True,
                              env=program_environment()).stdout
    mine = [re.match(r"\S+\s+\S+\s+\S+:(\d+)\s", line).group(1)
            for line in rows("( dport = :%d )" % port).splitlines()
            if "pid=%d," % process_id in line]
    if len(mine) != 1:
        raise AssertionError("not one connection of this process to XQ-sim: %r" % mine)
    server_side = rows("( sport = :%d and dport = :%s )" % (port, mine[0]))
    return int(re.search(r"data_segs_in:(\d+)", server_side).group(1))


class OtherClientChecks:
    """The checks with another client beside XQ; OTHER is its script."""

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian="big").start()
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        # XQ-sim is a hardware probe kind: RAM is open only once all memory is enabled.
        cls.xq.EnableAllMemory(cls.board.identifier)
        cls.xq.AddTarget(cls.board.identifier)
        # The symbols of the demo the board runs, built with debug information.
        cls.elf = program_elf("demo_debug", "big")
        cls.symbols = elf_symbols(cls.elf)
        cls.xq.Stop()
        cls.xq.LoadProgramFileEx(cls.elf, True, 0x2)
        cls.other = OtherClient(cls.board.identifier, cls.OTHER)

    @classmethod
    def tearDownClass(cls):
        cls.other.close()
        cls.xq.Disconnect()
        cls.board.stop()

    def requests(self):
        return requests_of(self.board.port, os.getpid())

    def halt_and_keep(self):
        """Halts the core through XQ and asks twice, so that XQ keeps the halted status."""
        self.xq.Run()
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        self.assertFalse(self.xq.IsRunning())
        self.assertNotEqual(self.other.tell("state"), "running")
        return self.xq.GetThreadStatus()[4]

    def test_a_core_the_other_process_set_going_never_reads_as_halted(self):
        cases = [
            ("asked at once", lambda: None),
            ("after a register read", lambda: self.xq.ReadRegister("r27")),
            ("after a memory read", lambda: self.xq.ReadMemoryBlock(KSEG0, 4, 4)),
            ("after a thread status", lambda: self.xq.GetThreadStatus()),
        ]
        for name, first in cases:
            with self.subTest(name):
                halted = self.halt_and_keep()
                self.assertEqual(self.other.tell("run"), "running")
                first()
                self.assertTrue(self.xq.IsRunning())
                self.assertNotEqual(self.xq.GetThreadStatus()[4], halted)
                # Once more: what XQ now keeps is the running core.
                self.assertTrue(self.xq.IsRunning())

    def test_a_stop_of_a_core_the_other_process_set_going_stops_it(self):
        for first in (lambda: None, lambda: self.xq.ReadRegister("pc")):
            self.halt_and_keep()
            self.assertEqual(self.other.tell("run"), "running")
            first()
            self.xq.Stop()
            self.assertNotEqual(self.other.tell("state"), "running")
            self.assertFalse(self.xq.IsRunning())

    def test_a_core_the_other_process_stopped_reads_as_halted(self):
        self.halt_and_keep()
        self.xq.Run()
        self.assertTrue(self.xq.IsRunning())
        self.assertNotEqual(self.other.tell("stop"), "running")
        self.assertFalse(self.xq.IsRunning())

    def test_what_was_read_of_the_halted_core_goes_when_the_other_process_moves_it(self):
        self.halt_and_keep()
        before = self.xq.FrameAllDetails()[0][0]
        self.assertNotEqual(before, SIGN_EXTENDED | DEMO_MAIN)
        self.assertNotEqual(self.other.tell("pc %x" % DEMO_MAIN), "running")
        # The frames XQ unwound at the halt are not answered again: the pc the other process
        # wrote is frame 0's, in the thread's 64-bit form of the kseg0 address.
        xq_pc = self.xq.FrameAllDetails()[0][0]
        self.assertEqual(xq_pc, SIGN_EXTENDED | DEMO_MAIN)
        self.assertEqual(self.xq.ReadRegister("pc"), DEMO_MAIN)
        self.assertFalse(self.xq.IsRunning())

    def halt_in_demo_tick(self):
        """Halts the core through XQ at a breakpoint on demo_tick, which goes then; answers the
        address."""
        tick = self.symbols["demo_tick"][0]
        self.xq.CreateBreakpoint(0, "demo_tick")
        self.xq.Run()
        for _ in range(6000):
            if not self.xq.IsRunning():
                break
            time.sleep(0.01)
        self.xq.ClearAllBreakpoints()
        self.assertEqual(self.xq.ReadRegister("pc"), tick)
        return tick

    def seen(self):
        """What XQ shows of the halted core, in calls of their own: demo_tick's argument and
        main's counter (both in registers), the return address and the pc, as registers and as
        the locals; the first three frames; and the counter the program keeps in memory, read as
        memory and as a global."""
        xq = self.xq
        counter = self.symbols["demo_counter"][0]
        return {
            "a0": xq.ReadRegister("a0"),
            "registers": xq.ReadRegisters(["a0", "a2", "ra", "pc"]),
            "round": xq.FrameEvaluateSymbol(0, "round")[1],
            "main's round": xq.FrameEvaluateSymbol(1, "round")[1],
            "frames": [tuple(frame[:2]) for frame in xq.FrameAllDetails()[:3]],
            "memory": xq.ReadMemoryBlock(counter, 1, 4),
            "global": xq.EvaluateSymbol("demo_counter"),
        }

    def test_a_halt_the_other_process_made_at_the_same_place_reads_what_it_left(self):
        tick = self.halt_in_demo_tick()
        counter = self.symbols["demo_counter"][0]
        kept = self.seen()
        # Asked twice, so that whatever XQ may keep of the halt is kept.
        self.assertEqual(self.seen(), kept)
        self.assertEqual([frame[1] for frame in kept["frames"]], ["demo_tick", "main", "_start"])
        try:
            # The other process runs the core back to a breakpoint on demo_tick (the same pc, the
            # same stop, which the inquiry cannot tell from the halt XQ read), then writes
            # demo_tick's argument, main's counter and the counter in memory, none of them the pc.
            self.assertNotEqual(self.other.tell("tobreak %x" % tick), "running")
            written = {"a0": kept["a0"] ^ 0x5A5A, "a2": kept["registers"][1] ^ 0x0F0F,
                       "memory": kept["memory"][0] ^ 0x3C3C}
            for name in ("a0", "a2"):
                self.assertNotEqual(self.other.tell("reg %s %x" % (name, written[name])),
                                    "running")
            self.assertNotEqual(self.other.tell("mem %x %x" % (counter, written["memory"])),
                                "running")
            self.assertFalse(self.xq.IsRunning())
            expected = {
                "a0": written["a0"],
                "registers": [written["a0"], written["a2"], kept["registers"][2], tick],
                "round": written["a0"],
                "main's round": written["a2"],
                "frames": kept["frames"],
                "memory": [written["memory"]],
                "global": written["memory"],
            }
            self.assertEqual(self.seen(), expected)
            self.assertEqual(self.seen(), expected)
            # The return address written too: demo_tick now returns where main returns, into
            # _start, which becomes frame 1 (the call site frame 2 had).
            start_call = kept["frames"][2]
            # The frame's pc is the thread's address, sign-extended; ra holds the 32-bit core's
            # word, and the one must be exactly the other's extension.
            call_site = start_call[0] - (1 << 64) if start_call[0] >> 63 else start_call[0]
            self.assertEqual(core_address(call_site), start_call[0])
            returns_to = (call_site + 8) % (1 << 32)
            self.assertNotEqual(self.other.tell("reg ra %x" % returns_to), "running")
            self.assertEqual(self.xq.ReadRegister("ra"), returns_to)
            self.assertEqual([tuple(frame[:2]) for frame in self.xq.FrameAllDetails()[:2]],
                             [kept["frames"][0], start_call])
        finally:
            for name, value in zip(("a0", "a2", "ra"), kept["registers"]):
                self.xq.WriteRegister(name, value)
            self.xq.WriteMemory(counter, 1, 4, kept["memory"])
        self.assertEqual(self.seen(), kept)


class XQOtherXQTest(OtherClientChecks, unittest.TestCase):
    OTHER = OTHER_XQ


class XQOtherTinyTest(OtherClientChecks, unittest.TestCase):
    OTHER = OTHER_TINY

    def test_a_reset_by_the_other_process_is_handled(self):
        self.halt_in_demo_tick()
        self.seen()
        # The other process resets the core and stops it again: XQ's next call finds the reset
        # in the core's event history and handles it (the history it then clears is XQ's
        # connection's), and reads the core where the reset left it.
        self.other.tell("reset")
        self.assertNotEqual(self.other.tell("stop"), "running")
        made = counted(self.xq, self.board.identifier, lambda: self.xq.ReadRegister("pc"))
        self.assertIn("reset_event_history", made)
        self.assertFalse(self.xq.IsRunning())
        self.assertNotEqual(self.xq.ReadRegister("pc"), self.symbols["demo_tick"][0])

    def test_each_call_asks_the_state_once(self):
        # Requests of a read at the same halt: the inquiry and the read's own request (the
        # register block, the memory), at every call, since nothing the probe answers says
        # whether another client changed the core since the last one.
        reads = [
            ("register", lambda: self.xq.ReadRegister("r27"), 2),
            ("registers", lambda: self.xq.ReadRegisters(["r27", "pc"]), 2),
            ("memory", lambda: self.xq.ReadMemoryBlock(KSEG0, 4, 4), 2),
        ]
        for name, read, kept in reads:
            with self.subTest(name):
                self.halt_and_keep()
                read()

                def cost(call):
                    before = self.requests()
                    call()
                    return self.requests() - before

                self.assertEqual([cost(read) for _ in range(4)], [kept] * 4)
                # A question about the state asks the probe once.
                self.assertEqual([cost(self.xq.IsRunning) for _ in range(3)], [1] * 3)
                # The other process runs and stops the core and moves its pc: the next read costs
                # what every read costs, and finds the core halted.
                self.other.tell("run")
                self.other.tell("stop")
                self.other.tell("pc %x" % DEMO_MAIN)
                self.assertEqual(cost(read), 2)
                self.assertEqual(cost(self.xq.IsRunning), 1)
                self.assertFalse(self.xq.IsRunning())


if __name__ == "__main__":
    unittest.main()
