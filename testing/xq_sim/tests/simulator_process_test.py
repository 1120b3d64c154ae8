"""XQ-sim with a simulator process that it starts itself: over the MDI link (the Tulk stand-in
from a simulator home) and over the shared-memory SAP link (the SAP stand-in), each simulating a
MIPS core that runs a board program. The first inquiry of the new target tells the core's real
state, and every way XQ-sim stops (SIGTERM, SIGINT, its own close when the host leaves) ends and
reaps the simulator. The stand-ins are told not to end with their parent, as a real simulator
would not; this test is their subreaper, so a simulator that XQ-sim leaves behind stays visible
here instead of going to init.

Arguments: the XQ-sim program, the Tulk stand-in, the stand-in MDI library, the SAP stand-in, the
board program (little-endian MIPS32), nm for it, the LSan suppressions file.
"""

import ctypes
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

XQ_SIM, TULK, LIBRARY, SAP_SIMULATOR, PROGRAM, NM, LSAN_SUPPRESSIONS = sys.argv[1:8]
del sys.argv[1:8]

DEADLINE = 30.0
PR_SET_CHILD_SUBREAPER = 36
CONNECT_REQUEST = struct.Struct(">HHI8x256sQ256sI")
HEADER = struct.Struct(">HHIHHHH")
INQUIRY = 35
IN_RESET = 12
RUNNING = 0
RUNNING_PC = 0x9C9C9C9C
# The program counter register of the MIPS processor's register numbering.
PC_REGISTER = 66
# The ways XQ-sim is asked to stop, and what it logs as it closes.
WAYS = [
    ("SIGTERM", lambda server: server.process.send_signal(signal.SIGTERM),
     "Signal %d " % signal.SIGTERM),
    ("SIGINT", lambda server: server.process.send_signal(signal.SIGINT),
     "Signal %d " % signal.SIGINT),
    ("host leaves", lambda server: server.leave(),
     "The XQ-sim has been requested to close"),
]


def program_entry():
    """_start of the board program, as nm reads it: where the simulated core begins."""
    listing = subprocess.run([NM, PROGRAM], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == "_start":
            return int(fields[0], 16) & 0xFFFFFFFF
    raise RuntimeError("no _start in " + PROGRAM)


def make_home(folder):
    bin_folder = os.path.join(folder, "bin", "Linux32")
    os.makedirs(bin_folder)
    os.symlink(TULK, os.path.join(bin_folder, "mips-tulk"))
    os.symlink(LIBRARY, os.path.join(bin_folder, "libMDI_RSPMIPS.so"))
    return folder


def simulator_links(folder):
    """(name, XQ-sim arguments, environment) of each simulator XQ-sim starts for the target."""
    return [
        ("MDI", ["-sim=mdi_tulk:Default/", "-imperas-home=" + make_home(os.path.join(folder,
                                                                                     "home"))],
         {"FAKE_TULK_PROGRAM": PROGRAM, "FAKE_TULK_CORES": "mips0:1:32:little",
          "FAKE_TULK_OUTLIVE_SERVER": "1"}),
        ("SAP", ["-sim=%s --targets=mips --program=%s --outlive-server" % (SAP_SIMULATOR,
                                                                          PROGRAM)], {}),
        # A simulator that ignores the request to shut down must be killed.
        ("SAP ignoring shut-down",
         ["-sim=%s --targets=mips --program=%s --outlive-server --ignore-shutdown" %
          (SAP_SIMULATOR, PROGRAM)], {}),
    ]


def children_of(pid):
    found = set()
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found.update(int(p) for p in f.read().split())
        except FileNotFoundError:
            pass
    return found


def process_state(pid):
    """The state letter of a process (Z for a zombie), None when there is no such process."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


class server:
    """XQ-sim serving one simulator target, with one connected host."""

    def __init__(self, arguments, extra_env):
        self.home = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=self.home.name, ZELKIN_USER_CONFIG=self.home.name,
                   LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS)
        env.update(extra_env)
        self.process = subprocess.Popen(
            [XQ_SIM, "-name=simulator process", "-single-connect",
             "-disconnect-latency=infinite"] + arguments,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        port = int(self.wait_for(r"Listening on port (\d+)").group(1))
        self.tag = 0
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.settimeout(DEADLINE)
        self.replies = self.socket.makefile("rb")
        user = (os.environ.get("USER", "root") + "@localhost").encode()
        self.socket.sendall(CONNECT_REQUEST.pack(540, 1, 0x0A0B0C0D, user, 4242, b"children", 0))
        reply = self.receive(536)
        assert reply[10:12] == b"\0\0", reply[:16]

    def read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.decode(errors="replace"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def output(self):
        with self.changed:
            return "".join(line for line in self.lines if line is not None)

    def wait_for(self, pattern):
        deadline = time.monotonic() + DEADLINE
        seen = 0
        with self.changed:
            while True:
                for line in self.lines[seen:]:
                    if line is None:
                        raise RuntimeError("XQ-sim ended before %r:\n%s" % (pattern,
                                                                            self.output()))
                    found = re.search(pattern, line)
                    if found:
                        return found
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no %r from XQ-sim:\n%s" % (pattern, self.output()))
                self.changed.wait(left)

    def receive(self, count):
        data = self.replies.read(count)
        if len(data) < count:
            raise RuntimeError("the server closed the connection")
        return data

    def command(self, number, payload=b""):
        self.tag += 1
        self.socket.sendall(HEADER.pack(16 + len(payload), number, self.tag, 0, 0, 0, 0) +
                            payload)
        head = self.receive(2)
        reply = head + self.receive(struct.unpack(">H", head)[0] - 2)
        if reply[10:12] != b"\0\0":
            raise RuntimeError("command %d failed: %s" % (number, reply[16:].split(b"\0")[0]))
        return reply[16:]

    def leave(self):
        self.replies.close()
        self.socket.close()

    def inquiry(self):
        """Stop address, status and detail of thread 0."""
        return struct.unpack(">QQQ", self.command(INQUIRY)[:24])

    def pc(self):
        request = struct.pack(">8xI", 1) + struct.pack("<II", PC_REGISTER, 4)
        return struct.unpack("<I", self.command(42, request)[:4])[0]

    def close(self):
        self.leave()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=DEADLINE)
        self.reader.join(timeout=DEADLINE)
        self.process.stdout.close()
        self.home.cleanup()


class SimulatorProcessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Orphans of XQ-sim become children of this process, not of init.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
        cls.entry = program_entry()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def end_left_behind(self, pids):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass

    def serve(self, arguments, env):
        host = server(arguments, env)
        self.addCleanup(host.close)
        return host

    def simulators_of(self, host):
        deadline = time.monotonic() + DEADLINE
        while True:
            found = children_of(host.process.pid)
            if found:
                # Before the server's own clean-up: a simulator left behind would keep the
                # server's output open.
                self.addCleanup(self.end_left_behind, found)
                return found
            self.assertLess(time.monotonic(), deadline, "XQ-sim started no simulator")
            time.sleep(0.05)

    def test_the_first_inquiry_tells_the_state_of_the_simulated_core(self):
        for name, arguments, env in simulator_links(self.folder.name)[:2]:
            with self.subTest(name):
                host = self.serve(arguments, env)
                self.simulators_of(host)
                address, status, detail = host.inquiry()
                # The core has not run: it stands at the program's entry, where the simulator
                # itself says its program counter is.
                self.assertNotEqual(status, IN_RESET)
                self.assertNotEqual(status, RUNNING)
                self.assertEqual(address, self.entry)
                self.assertEqual(host.pc(), self.entry)
                self.assertEqual(host.inquiry(), (address, status, detail))

    def test_every_way_out_ends_and_reaps_the_simulator(self):
        for link, arguments, env in simulator_links(self.folder.name):
            for way, stop, closing in WAYS:
                with self.subTest(link=link, way=way):
                    host = self.serve(arguments, env)
                    # The simulator serves the target, so it is among the children now.
                    self.assertEqual(host.pc(), self.entry)
                    simulators = self.simulators_of(host)
                    stop(host)
                    code = host.process.wait(timeout=DEADLINE)
                    # XQ-sim has gone: whatever it did not end and reap is still here, alive or
                    # a zombie of this subreaper.
                    for pid in simulators:
                        self.assertIsNone(process_state(pid),
                                          "simulator %d left behind:\n%s" % (pid,
                                                                             host.output()))
                    host.reader.join(timeout=DEADLINE)
                    self.assertEqual(code, 0, host.output())
                    self.assertIn(closing, host.output())


if __name__ == "__main__":
    unittest.main()
