"""The main job: XQ-sim serving a simulated MIPS board, and a script that debugs through it.

The board stands in for hardware: a MIPS32 release 2 core (big-endian) running a small demo
program, behind an EJTAG TAP on a JTAG chain served over a socket. XQ-sim starts with its
built-in configuration, with only its name and the probe it drives (the board's socket) given on
the command line, and the script speaks the probe protocol to it as a debugger does: connect,
probe information, probe reset, chain detection, the configuration that detection found, a
target command, then raw EJTAG scans through XQ-sim: the core's IDCODE and IMPCODE, a debug
break, and the core waiting in debug mode for the probe to serve its first fetch.
"""
import getpass
import os
import re
import select
import socket
import struct
import subprocess
import sys
import time

import XQscript

# The connect request: header, host identifier, process identifier, description, flags.
CONNECT_REQUEST = struct.Struct(">HHI8x256sQ256sI")
HEADER = struct.Struct(">HH4sHHHH")
TIMEOUT = 60.0
# EJTAG instructions and CONTROL bits of the board's core.
IDCODE, IMPCODE, ADDRESS, CONTROL = 1, 3, 8, 10
PRACC, PROBEN, PROBTRAP, EJTAGBRK, DM = 1 << 18, 1 << 15, 1 << 14, 1 << 12, 1 << 3


def read_until(process, pattern):
    """Reads a child's output until the pattern shows; returns the match and what was read."""
    output = b""
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        found = re.search(pattern, output)
        if found:
            return found, output
        ready, _, _ = select.select([process.stdout], [], [], end - time.monotonic())
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            break
        output += chunk
    raise RuntimeError("no %r in: %s" % (pattern, output.decode(errors="replace")))


def receive(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise RuntimeError("XQ-sim closed the connection")
        data += chunk
    return data


class Session:
    """One host session: each command is a header and payload; each reply is read whole."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.tag = 0

    def exchange(self, message):
        self.sock.sendall(message)
        head = receive(self.sock, 16)
        length = struct.unpack(">H", head[:2])[0]
        reply = head + receive(self.sock, max(length, 16) - 16)
        return reply[10], reply[11], reply[16:]

    def connect(self):
        identifier = "%s@localhost" % getpass.getuser()
        return self.exchange(CONNECT_REQUEST.pack(540, 1, 1, identifier.encode(), os.getpid(),
                                                  b"demo.py", 0))

    def command(self, command_id, payload=b"", soc=0, core=0):
        self.tag += 1
        header = HEADER.pack(16 + len(payload), command_id, struct.pack(">I", self.tag), 0, soc,
                             core, 0)
        return self.exchange(header + payload)

    def close(self):
        self.sock.close()


def text_of(data):
    return data.split(b"\0", 1)[0].decode(errors="replace")


def show(name, result, describe=None):
    category, code, payload = result
    if category:
        print("  %-22s error %d/%d: %s" % (name, category, code, text_of(payload)))
    elif describe:
        print("  %-22s %s" % (name, describe(payload)))
    else:
        print("  %-22s ok" % name)
    return category == 0


def scan(session, instruction, value=0):
    """One IR scan of the 5-bit EJTAG instruction, then a 32-bit DR scan of value; returns the
    result, whose payload is the captured IR byte and the captured DR word (big-endian)."""
    request = struct.pack(">IIIB", 0, 5, 32, instruction) + struct.pack(">I", value)
    return session.command(16, request)


def word_of(payload):
    return struct.unpack(">I", payload[1:5])[0]


def main(xq_sim, board):
    print("_XQscript version", XQscript.ModuleVersion())
    chain = subprocess.Popen([board, "--port", "0", "--bitbang-port", "0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server = None
    try:
        chain_port = int(read_until(chain, rb"ready (\d+)\n")[0].group(1))
        print("MIPS board on port %d: one MIPS32 release 2 core running the demo program"
              % chain_port)
        env = dict(os.environ, USER=getpass.getuser())
        server = subprocess.Popen(
            [xq_sim, "-name=demo", "-sim=sockettap:127.0.0.1:%d" % chain_port],
            stdout=subprocess.PIPE, env=env)
        found, output = read_until(server, rb"Listening on port (\d+)\n")
        port = int(found.group(1))
        print("XQ-sim listening on port %d" % port)

        session = Session(port)
        show("connect", session.connect())
        show("read_probe_info", session.command(6),
             lambda p: "probe %r" % [t for t in (text_of(p[i:i + 32]) for i in range(0, 96, 32))
                                     if t])
        show("reset_probe", session.command(2))
        show("autodetect", session.command(3))
        show("read_system_config", session.command(48), lambda p: "payload " + p.hex())
        show("read_soc_config", session.command(49, soc=0), lambda p: "payload " + p.hex())
        show("inquiry (SoC 0 core 0)", session.command(35, soc=0, core=0),
             lambda p: "payload " + p.hex())
        # Raw EJTAG through XQ-sim's scan command: who the core is, then a debug break.
        show("reset (TAP)", session.command(32, struct.pack(">I", 8)))
        show("scan IDCODE", scan(session, IDCODE), lambda p: "0x%08x" % word_of(p))
        show("scan IMPCODE", scan(session, IMPCODE), lambda p: "0x%08x" % word_of(p))
        show("scan CONTROL (break)", scan(session, CONTROL, PRACC | PROBEN | PROBTRAP | EJTAGBRK),
             lambda p: "control was 0x%08x" % word_of(p))
        control = scan(session, CONTROL, PRACC | PROBEN | PROBTRAP)
        show("scan CONTROL", control, lambda p: "0x%08x: %s" % (
            word_of(p), "in debug mode" if word_of(p) & DM else "not in debug mode"))
        show("scan ADDRESS", scan(session, ADDRESS), lambda p: "0x%08x %s" % (
            word_of(p), "(waiting for the probe to serve this fetch)"
            if word_of(control[2]) & PRACC else ""))
        session.close()
        rest, _ = server.communicate(timeout=TIMEOUT)
        sys.stdout.write((output + rest).decode(errors="replace"))
        return server.returncode
    finally:
        for process in (server, chain):
            if process is not None and process.poll() is None:
                process.kill()
                process.communicate()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
