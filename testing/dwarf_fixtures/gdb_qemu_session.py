"""For the scripts that gdb-multiarch runs: starts a program under qemu's user-mode emulation
with a gdb stub and connects gdb to it, retrying while the stub comes up. Without a port, one
that nothing listens on now is taken; a cpu names the emulator's CPU. Answers the emulator's
process, which the caller kills."""
import socket
import subprocess
import time

import gdb


def start(qemu, program, port=None, cpu=None):
    if not port:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
    cpu_option = ["-cpu", cpu] if cpu else []
    emulator = subprocess.Popen([qemu] + cpu_option + ["-g", str(port), program])
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("file " + program)
    for attempt in range(100):
        try:
            gdb.execute("target remote :%d" % port, to_string=True)
            break
        except gdb.error:
            time.sleep(0.1)
    return emulator
