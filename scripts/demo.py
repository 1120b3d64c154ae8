"""The main job: XQ-sim serving a simulated JTAG chain, and a script that debugs through it.

The chain simulator stands in for the board: two TAPs whose IDCODEs the built-in detection table
knows. XQ-sim starts with its built-in configuration, with only its name and the probe it drives
(the simulator's socket) given on the command line, and the script speaks the probe protocol to
it as a debugger does: connect, probe information, probe reset, chain detection, the
configuration that detection found, a target command, and a raw scan that reads the IDCODEs.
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
CHAIN = [(5, 0x00C1056B), (4, 0x00B2056B)]  # (IR length, IDCODE), nearest TDO first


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


def main(xq_sim, chain_server):
    print("_XQscript version", XQscript.ModuleVersion())
    taps = []
    for ir_length, idcode in CHAIN:
        taps += ["--tap", "irlen=%d,idcode=0x%08x" % (ir_length, idcode)]
    chain = subprocess.Popen([chain_server, "--port", "0"] + taps, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
    server = None
    try:
        chain_port = int(read_until(chain, rb"ready (\d+)\n")[0].group(1))
        print("chain simulator on port %d: %s" % (chain_port, ", ".join(
            "IR %d bits IDCODE 0x%08x" % tap for tap in CHAIN)))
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
        # After a TAP reset every DR holds its IDCODE: one DR scan through the chain reads them
        # all, the TAP nearest TDO in the least significant bits.
        show("reset (TAP)", session.command(32, struct.pack(">I", 8)))
        bits = 32 * len(CHAIN)
        scan = session.command(16, struct.pack(">III", 0, 0, bits) + bytes(bits // 8))
        show("jtag_scan (DR %d bits)" % bits, scan, lambda p: "IDCODEs " + ", ".join(
            "0x%08x" % (int.from_bytes(p, "big") >> (32 * i) & 0xFFFFFFFF)
            for i in range(len(CHAIN))))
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
