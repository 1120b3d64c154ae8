"""XQ-sim as a program: its informational requests, its configuration, its listener, its
publication in the same-host service registry, the connect exchange and its failure reports."""
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

XQ_SIM = os.environ["XQ_SIM"]
# The .sanitized run of this test runs python3 with clang's AddressSanitizer runtime preloaded
# (see xq_add_python_test in cmake/xq.cmake): the programs it starts get the environment without
# the sanitizers' variables.
PROGRAM_ENVIRONMENT = {name: value for name, value in os.environ.items()
                       if name not in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS",
                                       "UBSAN_OPTIONS", "PYTHONMALLOC")}
DEADLINE = 30.0

# The registry table of the probe servers' service type: a 32-bit count, then 256 entries of
# 1024 bytes (host 256, type 64, name 64, port 2, text 510, reserved 124, hash 4).
REGISTRY = "/dev/shm/.com.zelkin.service._zelkin-xq._tcp.shm"
SLOT = struct.Struct("=256s64s64sH510s124sI")
assert SLOT.size == 1024

# The Tamsel connect request: header, host identifier, process identifier, description, flags.
CONNECT_REQUEST = struct.Struct(">HHI8x256sQ256sI")
assert CONNECT_REQUEST.size == 540
HEADER = struct.Struct(">HHIHBBI")

USER = "startup-tester"


def published():
    """(name, port, type) of every entry of the registry table."""
    try:
        with open(REGISTRY, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    (count,) = struct.unpack_from("=I", data, 0)
    entries = []
    for i in range(min(count, 256)):
        _host, kind, name, port, _text, _reserved, _hash = SLOT.unpack_from(data, 4 + i * 1024)
        entries.append((name.split(b"\0")[0].decode(), port, kind.split(b"\0")[0].decode()))
    return entries


def listening():
    """The local addresses of the listening TCP sockets, as ss prints them."""
    out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True, check=True,
                         env=PROGRAM_ENVIRONMENT).stdout
    return {line.split()[3] for line in out.splitlines() if line.strip()}


def free_port():
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def poll(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


def receive_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise AssertionError("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


class Server:
    """One running XQ-sim whose standard output is read line by line."""

    def __init__(self, args, env, cwd, wrapper=()):
        self.process = subprocess.Popen(
            list(wrapper) + [XQ_SIM] + list(args), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=env, cwd=cwd)
        self.output = b""

    def wait_for_line(self, pattern):
        """The first match of pattern in the output, read until it appears."""
        expression = re.compile(pattern.encode())
        end = time.monotonic() + DEADLINE
        while True:
            found = expression.search(self.output)
            if found:
                return found
            remaining = end - time.monotonic()
            if remaining <= 0:
                raise AssertionError("no %r in %r" % (pattern, self.output))
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError("exited without %r: %r" % (pattern, self.output))
                self.output += chunk

    def port(self):
        return int(self.wait_for_line(r"Listening on port (\d+)\n").group(1))

    def finish(self):
        """Exit status and whole output once the program has ended by itself."""
        rest, errors = self.process.communicate(timeout=DEADLINE)
        self.output += rest
        return self.process.returncode, self.output.decode(), errors.decode()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="xq-startup-")
        self.env = dict(PROGRAM_ENVIRONMENT, HOME=self.scratch, ZELKIN_USER_CONFIG=self.scratch,
                        USER=USER, LOGNAME=USER)
        self.servers = []
        self.names = 0

    def tearDown(self):
        for s in self.servers:
            s.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def unique_name(self):
        self.names += 1
        return "startup-test-%d-%d" % (os.getpid(), self.names)

    def run_xq(self, *args):
        return subprocess.run([XQ_SIM] + list(args), capture_output=True, text=True,
                              env=self.env, cwd=self.scratch, timeout=DEADLINE)

    def start(self, *args, wrapper=()):
        server = Server(args, self.env, self.scratch, wrapper)
        self.servers.append(server)
        return server

    def write_file(self, name, text):
        path = os.path.join(self.scratch, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def connect(self, port, identifier=USER + "@localhost"):
        """A host connection that has passed the connect exchange; returns it and the reply."""
        sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        request = CONNECT_REQUEST.pack(540, 1, 0x0A0B0C0D, identifier.encode(), 4242,
                                       b"startup test", 0)
        sock.sendall(request)
        return sock, receive_exact(sock, 536)

    # Informational requests.

    def test_help_prints_the_configuration_help_and_exits(self):
        result = self.run_xq("-help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("# xq_sim configuration\n"), result.stdout[:80])
        self.assertTrue(
            result.stdout.endswith("# Default  : write-through-breakpoint-op-codes=true\n\n"))
        self.assertNotIn("Listening", result.stdout)

    def test_only_the_first_informational_request_acts(self):
        both = self.run_xq("-version", "-help")
        self.assertEqual(both.stdout, self.run_xq("-help").stdout)
        self.assertEqual(self.run_xq("-version", "-discover").stdout, "")

    def test_version_prints_major_minor_and_patch(self):
        result = self.run_xq("-version")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "8.6.5\n", ""))

    def test_discover_without_targets_prints_nothing(self):
        result = self.run_xq("-discover")
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    # Failures.

    def test_no_configured_target_fails_with_status_one(self):
        result = self.run_xq()
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout,
                         r":err : fatal_error +: Uncaught exception: "
                         r"Need at least one configured target\n")

    def test_a_bad_value_is_reported_with_its_own_text(self):
        result = self.run_xq("-name=x", "-poll-interval=5x")
        self.assertEqual(result.returncode, 1)
        self.assertIn("fatal_error               : poll-interval configuration error : ",
                      result.stdout)
        self.assertNotIn("Uncaught exception", result.stdout)

    # Configuration and listener.

    def test_port_zero_listens_on_loopback_only(self):
        name = self.unique_name()
        server = self.start("-name=" + name)
        port = server.port()
        server.wait_for_line("Configuration Name: %s\n" % re.escape(name))
        addresses = poll(lambda: {a for a in listening() if a.endswith(":%d" % port)},
                         "the listener in ss")
        self.assertEqual(addresses, {"127.0.0.1:%d" % port})

    def test_ini_file_and_command_line_choose_configuration_and_port(self):
        file_port, section_port, line_port = free_port(), free_port(), free_port()
        path = self.write_file("xq.ini", "\n".join([
            "port=%d" % file_port,
            "[Simulator one]",
            "sim=tiny:one",
            "[Simulator two]",
            "port=%d" % section_port,
            ""]))

        # Without a name the first section in byte order is served, with the file's port.
        server = self.start("-ini=" + path)
        server.wait_for_line("Loading %s\n" % re.escape(path))
        self.assertEqual(server.port(), file_port)
        server.wait_for_line("Configuration Name: Simulator one\n")
        poll(lambda: "0.0.0.0:%d" % file_port in listening(), "the file's port in ss")
        server.stop()

        # A section's value wins over the file's top level ...
        server = self.start("-ini=" + path, "-name=Simulator two")
        self.assertEqual(server.port(), section_port)
        server.wait_for_line("Configuration Name: Simulator two\n")
        server.stop()

        # ... and the command line wins over both.
        server = self.start("-ini=" + path, "-name=Simulator two", "-port=%d" % line_port)
        self.assertEqual(server.port(), line_port)
        poll(lambda: "0.0.0.0:%d" % line_port in listening(), "the command line's port in ss")

    def test_a_missing_ini_file_is_not_an_error(self):
        missing = os.path.join(self.scratch, "missing.ini")
        server = self.start("-ini=" + missing, "-name=" + self.unique_name())
        server.port()
        self.assertNotIn(b"Loading", server.output)

    # Publication.

    def test_the_server_is_published_under_its_configuration_name(self):
        name = self.unique_name()
        first = self.start("-name=" + name)
        first_port = first.port()
        poll(lambda: (name, first_port, "_zelkin-xq._tcp") in published(), "the publication")

        # A second server of the same name gets the name with -2.
        second = self.start("-name=" + name)
        second_port = second.port()
        poll(lambda: (name + "-2", second_port, "_zelkin-xq._tcp") in published(),
             "the second publication")

        # Ending the server withdraws its publication.
        sock, _ = self.connect(first_port)
        sock.close()
        self.assertEqual(first.finish()[0], 0)
        self.assertNotIn(name, [entry[0] for entry in published()])

    # Serving.

    def test_connect_exchange_and_unavailable_commands(self):
        # "scan" is a simulator kind this server does not serve.
        server = self.start("-name=" + self.unique_name(), "-sim=scan:none")
        port = server.port()
        sock, reply = self.connect(port)
        length, command, tag, _zero, category, code, _rest = HEADER.unpack_from(reply)
        self.assertEqual((length, command, tag, category, code), (536, 1, 0x0A0B0C0D, 0, 0))
        server.wait_for_line(r"CONNECT : %s@localhost\[127\.0\.0\.1\]" % USER)

        # no_operation: a bare header.
        sock.sendall(HEADER.pack(16, 0, 0x11, 0, 0, 0, 0))
        self.assertEqual(receive_exact(sock, 16), HEADER.pack(16, 0, 0x11, 0, 0, 0, 0))

        # read_memory: the "sim" setting names a comms kind that this server does not serve, so
        # the session has no handler and every command gets the reason, category 2 code 1.
        sock.sendall(HEADER.pack(48, 36, 0x12, 0, 0, 0, 0) + bytes(32))
        error = receive_exact(sock, 528)
        self.assertEqual(HEADER.unpack_from(error), (528, 36, 0x12, 0, 2, 1, 0))
        self.assertEqual(error[16:].rstrip(b"\0"), b"Unable to create comms for : scan:none")

        # The last host leaving ends serving at the default latency.
        sock.close()
        status, output, errors = server.finish()
        self.assertEqual(status, 0, errors)
        self.assertIn("disconnect - closing cmd handler thread", output)

    def test_frames_shorter_than_their_header_are_refused_and_serving_goes_on(self):
        server = self.start("-name=" + self.unique_name(), "-sim=scan:none")
        port = server.port()
        # A host that stays, so that the refused one is not the last to leave.
        staying, _ = self.connect(port)
        request = CONNECT_REQUEST.pack(540, 1, 7, (USER + "@localhost").encode(), 1, b"socat", 0)
        for total in (0, 8, 15):
            # socat is the other host: it sends the connect request and a header whose total
            # length is below 16, and prints what the server answers until it closes.
            short = HEADER.pack(total, 36, 0x20 + total, 0, 0, 0, 0)
            answer = subprocess.run(
                ["socat", "-t", str(DEADLINE), "-", "TCP:127.0.0.1:%d" % port],
                input=request + short, capture_output=True, timeout=DEADLINE, check=True,
                env=PROGRAM_ENVIRONMENT).stdout
            self.assertEqual(len(answer), 536 + 528)
            error = answer[536:]
            self.assertEqual(HEADER.unpack_from(error), (528, 36, 0x20 + total, 0, 2, 3, 0))
            self.assertEqual(
                error[16:].rstrip(b"\0"),
                b"Tamsel header comms: received total length (%d bytes) shorter than the header"
                b" (16 bytes) command:36." % total)
        staying.sendall(HEADER.pack(16, 0, 0x31, 0, 0, 0, 0))
        self.assertEqual(receive_exact(staying, 16), HEADER.pack(16, 0, 0x31, 0, 0, 0, 0))
        staying.close()
        self.assertEqual(server.finish()[0], 0)

    def test_single_connect_ends_serving_whatever_the_latency(self):
        server = self.start("-name=" + self.unique_name(), "-single-connect",
                            "-disconnect-latency=infinite")
        sock, _ = self.connect(server.port())
        sock.close()
        status, output, _ = server.finish()
        self.assertEqual(status, 0)
        self.assertIn("closing XQ-sim - due to -single-connect command line options", output)

    def test_a_host_outside_allow_remotes_is_refused(self):
        server = self.start("-name=" + self.unique_name())
        sock, reply = self.connect(server.port(), identifier="intruder@localhost")
        self.assertEqual(reply[10:12], bytes([1, 11]))
        sock.close()
        server.wait_for_line("connect refused :The Probe is configured to deny accesses")
        self.assertIsNone(server.process.poll(), "a refused host does not end serving")

    # System log.

    def test_a_fatal_error_goes_to_the_system_log(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("the system log socket can only be redirected in a mount namespace "
                          "of its own, which needs root and unshare")
        log_socket = os.path.join(self.scratch, "log.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(log_socket)
        self.addCleanup(listener.close)
        # A private /dev whose "log" is the scratch socket; the rest of /dev is bound back.
        host_dev = os.path.join(self.scratch, "host-dev")
        os.mkdir(host_dev)
        script = " && ".join([
            "mount --make-rprivate /",
            "mount --bind /dev %s" % host_dev,
            "mount -t tmpfs tmpfs /dev",
            "for n in null zero random urandom; do touch /dev/$n && "
            "mount --bind %s/$n /dev/$n; done" % host_dev,
            "mkdir /dev/shm && mount --bind %s/shm /dev/shm" % host_dev,
            "ln -s %s /dev/log" % log_socket,
            'exec "$0"'])
        result = subprocess.run(["unshare", "--mount", "sh", "-c", script, XQ_SIM],
                                capture_output=True, text=True, env=self.env, cwd=self.scratch,
                                timeout=DEADLINE)
        if "mount" in result.stderr or "unshare" in result.stderr:
            self.skipTest("no private mount namespace here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 1, result.stderr)
        listener.settimeout(DEADLINE)
        message = listener.recv(4096).decode()
        # Priority LOG_ERR of the user facility.
        self.assertTrue(message.startswith("<11>"), message)
        self.assertTrue(message.endswith("Uncaught exception: Need at least one configured target"),
                        message)


if __name__ == "__main__":
    unittest.main()
