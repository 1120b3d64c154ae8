"""XQ beside a script of another process on one probe: an XQtiny script in a second python3
process, which takes no probe lock, runs and stops the core of the simulated board behind the
same XQ-sim while XQ keeps what it read of the core halted. XQ never answers a core that the
other process set going as halted, whether its next call asks for the state or reads a register
or memory first, and a Stop it is asked for stops the core, as the other process then reads.
While nobody else touches the probe, a read on the halted core costs one request, counted by ss
on XQ-sim's side of XQ's connection; the first call after the other process touched it asks
once more."""
import os
import re
import subprocess
import sys
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard

KSEG0 = 0x80000000

# The other process: an XQtiny on the probe, one command a line; after each it prints the
# command and the state its own inquiry reads.
OTHER_CLIENT = r"""
import sys
import XQscript

tiny = XQscript.XQtiny(sys.argv[1])
print("ready", tiny.GetState()[0], flush=True)
for line in sys.stdin:
    command = line.strip()
    if command == "run":
        tiny.Run()
    elif command == "stop":
        tiny.Stop()
    elif command != "state":
        raise SystemExit("unknown command " + command)
    print(command, tiny.GetState()[0], flush=True)
"""


class OtherClient:
    """The XQtiny process; its module is the one this test loads (same environment)."""

    def __init__(self, identifier):
        self.process = subprocess.Popen([sys.executable, "-c", OTHER_CLIENT, identifier],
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
        return self.expect(command)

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


class XQOtherClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian="big").start()
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        # XQ-sim is a hardware probe kind: RAM is open only once all memory is enabled.
        cls.xq.EnableAllMemory(cls.board.identifier)
        cls.xq.AddTarget(cls.board.identifier)
        cls.other = OtherClient(cls.board.identifier)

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

    def test_a_kept_halt_saves_the_inquiry_until_the_other_process_touches_the_probe(self):
        reads = [
            ("register", lambda: self.xq.ReadRegister("r27")),
            ("registers", lambda: self.xq.ReadRegisters(["r27", "pc"])),
            ("memory", lambda: self.xq.ReadMemoryBlock(KSEG0, 4, 4)),
        ]
        for name, read in reads:
            with self.subTest(name):
                self.halt_and_keep()
                read()

                def cost(call):
                    before = self.requests()
                    call()
                    return self.requests() - before

                # The read's own request and nothing more, call after call.
                self.assertEqual([cost(read) for _ in range(4)], [1] * 4)
                # A question about the state asks the probe: only its reply can tell that nobody
                # else set the core going.
                self.assertEqual(cost(self.xq.IsRunning), 1)
                # The other process runs and stops the core: the read after it still costs one
                # request, whose reply tells of the other connection; the next call asks the
                # state again, and then the halt is kept anew.
                self.other.tell("run")
                self.other.tell("stop")
                self.assertEqual(cost(read), 1)
                self.assertEqual(cost(read), 2)
                self.assertEqual([cost(read) for _ in range(3)], [1] * 3)


if __name__ == "__main__":
    unittest.main()
