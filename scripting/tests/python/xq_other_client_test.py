"""XQ beside another client of the same XQ-sim: an XQtiny script, or an XQ script, in a second
python3 process runs, stops and changes the core of the simulated board behind XQ's back, and
neither takes a lock XQ would see (XQtiny takes no probe lock at all). XQ never answers a core
that the other process set going as halted, whether its next call asks for the state or reads a
register or memory first; a Stop it is asked for stops the core, as the other process then
reads; and what XQ read of the halted core (its frames) goes once the other process moved it.
The probe protocol carries nothing of the other connection, so each call that needs the core's
state asks the probe once: counted by ss on XQ-sim's side of XQ's connection, a register or
memory read on the halted core costs its inquiry and its own request, a state question one."""
import os
import re
import subprocess
import sys
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard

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
    elif command[0] != "state":
        raise SystemExit("unknown command " + line)
    print(command[0], state(), flush=True)
"""
# Where the other process puts the halted core: the demo program's main, which it may run from.
DEMO_MAIN = 0x80001090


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
        self.assertNotEqual(before & 0xFFFFFFFF, DEMO_MAIN)
        self.assertNotEqual(self.other.tell("pc %x" % DEMO_MAIN), "running")
        # The frames XQ unwound at the halt are not answered again: the pc the other process
        # wrote is frame 0's, in the thread's 64-bit form of the kseg0 address.
        xq_pc = self.xq.FrameAllDetails()[0][0]
        self.assertEqual(xq_pc, 0xFFFFFFFF00000000 | DEMO_MAIN)
        self.assertEqual(self.xq.ReadRegister("pc"), DEMO_MAIN)
        self.assertFalse(self.xq.IsRunning())


class XQOtherXQTest(OtherClientChecks, unittest.TestCase):
    OTHER = OTHER_XQ


class XQOtherTinyTest(OtherClientChecks, unittest.TestCase):
    OTHER = OTHER_TINY

    def test_each_call_asks_the_state_once(self):
        # Requests of a read at the same halt: the inquiry, and for memory (plain RAM, never
        # kept) the read's own request; the registers read at the halt are answered again.
        reads = [
            ("register", lambda: self.xq.ReadRegister("r27"), 1),
            ("registers", lambda: self.xq.ReadRegisters(["r27", "pc"]), 1),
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
                # The other process runs and stops the core and moves its pc (the inquiry shows
                # the change): the next read asks the state and reads the core again, and finds
                # it halted.
                self.other.tell("run")
                self.other.tell("stop")
                self.other.tell("pc %x" % DEMO_MAIN)
                self.assertEqual(cost(read), 2)
                self.assertEqual(cost(self.xq.IsRunning), 1)
                self.assertFalse(self.xq.IsRunning())


if __name__ == "__main__":
    unittest.main()
