"""Servers of the GDB remote protocol for script tests, each on a free loopback port and killed on
every way out (the `with` block ending, an exception, the interpreter's exit, the test process
dying: the server gets SIGKILL when the process that started it ends), and gdb-multiarch run
against such a server as the tests' oracle.

- GdbServer.gdbserver(program, arguments): `gdbserver 127.0.0.1:PORT program arguments...`;
- GdbServer.gdbserver_multi(folder): `gdbserver --multi 127.0.0.1:PORT`, with no program, run in
  the folder (where the files a client downloads are made; this process's own when None);
- GdbServer.qemu(emulator, program, options, arguments): `emulator -g PORT options... program
  arguments...` (the program waits at its entry point for one client).

Each returns once the server listens on its port, seen in /proc without connecting (qemu serves a
single connection); a port taken meanwhile by another process makes it try another. What the
server prints goes to a temporary file that output() reads and that goes with the server.

gdb_remote(elf, address, commands) runs `gdb-multiarch -nx -batch` with `target remote` (or
`target extended-remote`) and the commands and returns what gdb printed; gdb_remote_answers splits
that into the answers of each command.

The paths come from the generated module gdb_fixture_paths, found in the folder that the
environment variable XQ_GDB_FIXTURE_PATHS names (or already on sys.path).

Run as a program, it serves tests in other languages (the Java tests' GdbServers class):
    gdb_servers.py gdbserver PROGRAM [ARGUMENT...]
    gdb_servers.py gdbserver-multi [FOLDER]
    gdb_servers.py qemu EMULATOR PROGRAM [OPTION...] [-- ARGUMENT...]
starts the server, prints "ready <port> <pid>" and keeps it until its standard input closes (as
it does when the test ends in any way) or says "quit"; the server then goes. "output" on the
input prints what the server has printed, as one line of Python string literal.
    gdb_servers.py gdb ELF ADDRESS [--extended] [--setting TEXT]... -- COMMAND...
prints the answers of gdb_remote_answers, each as one line of Python string literal.
"""
import atexit
import ctypes
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

# The servers and gdb are built without the sanitizers: a sanitized test's preloaded
# runtime and its options stay out of their environment.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402

if os.environ.get("XQ_GDB_FIXTURE_PATHS"):
    sys.path.insert(0, os.environ["XQ_GDB_FIXTURE_PATHS"])
import gdb_fixture_paths as paths  # noqa: E402

START_PATIENCE = 30.0
_PR_SET_PDEATHSIG = 1
_live = set()


def free_port():
    """A port on the loopback address that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listens_on(pid, port):
    """Whether the process has a socket listening on the TCP port (IPv4 or IPv6)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add("socket:[%s]" % fields[9])
        except OSError:
            pass
    if not inodes:
        return False
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) in inodes:
                return True
        except OSError:
            pass
    return False


def _die_with_parent():
    os.setpgid(0, 0)
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class ChildProcess:
    """A child whose standard output and error go to a temporary file, in a process group of its
    own, sent SIGKILL when this process ends; killed (its group) when closed."""

    def __init__(self, arguments, folder=None):
        self._output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT, preexec_fn=_die_with_parent,
                                        env=program_environment(), cwd=folder)
        _live.add(self)

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit status, or None if the child runs on after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output(self):
        self._output.seek(0)
        return self._output.read().decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            for target in (-self.process.pid, self.process.pid):
                try:
                    os.kill(target, signal.SIGKILL)
                except OSError:
                    pass
            self.process.wait()

    def close(self):
        self.kill()
        self._output.close()
        _live.discard(self)


@atexit.register
def _kill_all():
    for child in list(_live):
        child.close()


class GdbServer:
    """A GDB remote protocol server listening on a loopback port; a context manager."""

    def __init__(self, command_for_port, folder=None):
        failures = ""
        for _ in range(5):
            self.port = free_port()
            self._child = ChildProcess(command_for_port(self.port), folder)
            end = time.monotonic() + START_PATIENCE
            while (self._child.running() and not listens_on(self._child.pid, self.port)
                   and time.monotonic() < end):
                time.sleep(0.005)
            if self._child.running() and listens_on(self._child.pid, self.port):
                return
            failures += self._child.output()
            self._child.close()
        raise RuntimeError("the server does not listen: " + failures)

    @classmethod
    def gdbserver(cls, program, arguments=()):
        return cls(lambda port: [paths.GDBSERVER, "127.0.0.1:%d" % port, program] +
                   list(arguments))

    @classmethod
    def gdbserver_multi(cls, folder=None):
        return cls(lambda port: [paths.GDBSERVER, "--multi", "127.0.0.1:%d" % port], folder)

    @classmethod
    def qemu(cls, emulator, program, options=(), arguments=()):
        return cls(lambda port: [emulator, "-g", str(port)] + list(options) + [program] +
                   list(arguments))

    @property
    def address(self):
        """"127.0.0.1:PORT", as `target remote` takes it."""
        return "127.0.0.1:%d" % self.port

    @property
    def pid(self):
        return self._child.pid

    def running(self):
        return self._child.running()

    def wait(self, timeout):
        return self._child.wait(timeout)

    def output(self):
        return self._child.output()

    def kill(self):
        self._child.kill()

    def close(self):
        self._child.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False


class GdbRun:
    def __init__(self, output, status):
        self.output = output
        # The exit status, or None when gdb was killed after its patience.
        self.status = status


def gdb_remote(elf, address, commands, extended=False, timeout=120.0, settings=()):
    """gdb-multiarch in batch mode: `file elf` (none when elf is empty), settings for a
    repeatable transcript, the given settings (commands before connecting, such as
    `set remote noack-packet off`), `target remote address` (`target extended-remote` when
    extended), then the commands; gdb still running after timeout seconds is killed."""
    arguments = [paths.GDB, "-nx", "-batch", "-ex", "set width 0", "-ex", "set height 0",
                 "-ex", "set confirm off"]
    if elf:
        arguments += ["-ex", "file " + elf]
    for setting in settings:
        arguments += ["-ex", setting]
    arguments += ["-ex", ("target extended-remote " if extended else "target remote ") + address]
    for command in commands:
        arguments += ["-ex", command]
    child = ChildProcess(arguments)
    try:
        status = child.wait(timeout)
        return GdbRun(child.output(), status)
    finally:
        child.close()


_MARKER = "@@gdb-fixture-answer@@\n"


def gdb_remote_answers(elf, address, commands, extended=False, timeout=120.0, settings=()):
    """The answer of each command, in order: what gdb printed (standard error too) between a
    marker echoed before it and the next; empty for commands gdb never reached."""
    marked = []
    for command in commands:
        marked += ["echo " + _MARKER.replace("\n", "\\n"), command]
    output = gdb_remote(elf, address, marked, extended, timeout, settings).output
    answers = output.split(_MARKER)[1:]
    return answers + [""] * (len(commands) - len(answers))


def _serve(arguments):
    kind = arguments[0]
    if kind == "gdbserver":
        server = GdbServer.gdbserver(arguments[1], arguments[2:])
    elif kind == "gdbserver-multi":
        server = GdbServer.gdbserver_multi(arguments[1] if len(arguments) > 1 else None)
    elif kind == "qemu":
        rest = arguments[3:]
        split = rest.index("--") if "--" in rest else len(rest)
        server = GdbServer.qemu(arguments[1], arguments[2], rest[:split], rest[split + 1:])
    else:
        raise SystemExit("unknown server kind " + kind)
    with server:
        print("ready %d %d" % (server.port, server.pid), flush=True)
        for line in sys.stdin:
            if line.strip() == "quit":
                break
            if line.strip() == "output":
                print(repr(server.output()), flush=True)


def _gdb(arguments):
    elf, address = arguments[0], arguments[1]
    rest = arguments[2:]
    split = rest.index("--")
    options, commands = rest[:split], rest[split + 1:]
    extended = "--extended" in options
    settings = [options[i + 1] for i, option in enumerate(options) if option == "--setting"]
    for answer in gdb_remote_answers(elf, address, commands, extended, settings=settings):
        print(repr(answer))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    if sys.argv[1] == "gdb":
        _gdb(sys.argv[2:])
    else:
        _serve(sys.argv[1:])
