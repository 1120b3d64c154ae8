"""The Python server helpers against the real gdbserver and qemu-mips, read back through
gdb-multiarch: the fixture programs' known state, and the servers' end on every way out."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gdb_servers  # noqa: E402
from gdb_servers import GdbServer, gdb_remote, gdb_remote_answers, paths  # noqa: E402


def ended(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def ends_within(pid, seconds):
    end = time.monotonic() + seconds
    while not ended(pid):
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


class GdbServersTest(unittest.TestCase):
    def test_every_tool_and_program_is_there(self):
        for name in ("GDBSERVER", "GDB", "QEMU_MIPS", "QEMU_MIPS64", "I386_PROGRAM",
                     "THREADS_PROGRAM", "MIPS_STATIC_PROGRAM", "MIPS_THREADS_PROGRAM",
                     "MIPS64_STATIC_PROGRAM"):
            path = getattr(paths, name)
            self.assertTrue(path and os.access(path, os.R_OK), "missing %s: %r" % (name, path))

    def test_gdbserver_i386_registers_and_data(self):
        with GdbServer.gdbserver(paths.I386_PROGRAM) as server:
            answers = gdb_remote_answers(paths.I386_PROGRAM, server.address, [
                "continue", "info registers eax esi", "x/4xb &fixture_data", "continue"])
            self.assertIn("Program received signal SIGTRAP", answers[0])
            self.assertEqual(answers[1], "eax            0xa0b0c0d           168496141\n"
                                         "esi            0xdeadbeef          -559038737\n")
            self.assertIn(":\t0x03\t0x0a\t0x11\t0x18\n", answers[2])
            self.assertIn("exited with code 05", answers[3])
            self.assertIsNotNone(server.wait(30), server.output())

    def test_qemu_mips_ticks(self):
        with GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_STATIC_PROGRAM) as server:
            answers = gdb_remote_answers(paths.MIPS_STATIC_PROGRAM, server.address, [
                "break fixture_tick", "continue", "continue", "print fixture_ticks"])
            self.assertIn("Breakpoint 1, fixture_tick (n=2)", answers[2])
            self.assertEqual(answers[3], "$1 = 1\n")

    def test_server_and_program_end_with_the_block(self):
        with GdbServer.gdbserver(paths.I386_PROGRAM, ["spin"]) as server:
            server_pid = server.pid
            match = re.search(r"created; pid = (\d+)", server.output())
            self.assertIsNotNone(match, server.output())
            program_pid = int(match.group(1))
            self.assertFalse(ended(program_pid))
        self.assertTrue(ended(server_pid))
        self.assertTrue(ends_within(program_pid, 10))

    def test_server_ends_when_its_starter_dies(self):
        script = ("import sys, time\nsys.path.insert(0, %r)\nimport gdb_servers\n"
                  "s = gdb_servers.GdbServer.gdbserver_multi()\nprint(s.pid, flush=True)\n"
                  "time.sleep(600)\n" % os.path.dirname(gdb_servers.__file__))
        starter = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
        try:
            server_pid = int(starter.stdout.readline())
            self.assertFalse(ended(server_pid))
        finally:
            starter.send_signal(signal.SIGKILL)
            starter.wait()
            starter.stdout.close()
        self.assertTrue(ends_within(server_pid, 10))

    def test_gdb_that_hangs_is_stopped(self):
        with GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_STATIC_PROGRAM,
                            arguments=["spin"]) as server:
            run = gdb_remote(paths.MIPS_STATIC_PROGRAM, server.address, ["continue"],
                             timeout=3)
            self.assertIsNone(run.status, run.output)


if __name__ == "__main__":
    unittest.main()
