"""The main job: start XQ-sim with its built-in configuration and use it from a script."""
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

# The Tamsel connect request: header, host identifier, process identifier, description, flags.
CONNECT_REQUEST = struct.Struct(">HHI8x256sQ256sI")
TIMEOUT = 60.0


def listening_port(server):
    """Reads XQ-sim's log until it names the port it listens on."""
    output = b""
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        found = re.search(rb"Listening on port (\d+)\n", output)
        if found:
            return int(found.group(1)), output
        ready, _, _ = select.select([server.stdout], [], [], end - time.monotonic())
        chunk = os.read(server.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            break
        output += chunk
    raise RuntimeError("XQ-sim did not start listening: " + output.decode(errors="replace"))


def connect(port):
    """Opens a host session the way a debugger does and returns the reply's error status."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
        identifier = "%s@localhost" % getpass.getuser()
        sock.sendall(CONNECT_REQUEST.pack(540, 1, 1, identifier.encode(), os.getpid(),
                                          b"demo.py", 0))
        reply = b""
        while len(reply) < 536:
            chunk = sock.recv(536 - len(reply))
            if not chunk:
                break
            reply += chunk
    return reply[10:12] if len(reply) == 536 else None


def main(xq_sim):
    print("_XQscript version", XQscript.ModuleVersion())
    # The built-in defaults, served under a name; the server ends when the host leaves.
    env = dict(os.environ, USER=getpass.getuser())
    server = subprocess.Popen([xq_sim, "-name=demo"], stdout=subprocess.PIPE, env=env)
    try:
        port, output = listening_port(server)
        status = connect(port)
        print("connected to XQ-sim on port %d:" % port,
              "accepted" if status == b"\0\0" else "refused %r" % status)
        rest, _ = server.communicate(timeout=TIMEOUT)
    finally:
        if server.poll() is None:
            server.kill()
            server.communicate()
    sys.stdout.write((output + rest).decode(errors="replace"))
    return server.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
