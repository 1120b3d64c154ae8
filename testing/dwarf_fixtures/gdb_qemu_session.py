"""For the scripts that gdb-multiarch runs: starts a program under qemu with a gdb stub and
connects gdb to it, retrying while the stub comes up. `start` runs a Linux program under the
user-mode emulation (a cpu names the emulator's CPU); `start_system` runs a bare-metal program on
a machine of the system emulation (qemu-system-mips -M mipssim), halted at its reset, whose stub
carries read and access watchpoints as well. Without a port, `start` gives the stub a socket of
its own in a directory removed when gdb ends (no other emulator can take it, as one can take a
port another test has just found free), and `start_system` takes a port that nothing listens on
now. Each answers the emulator's process, which the caller kills."""
import atexit
import os
import shutil
import socket
import subprocess
import tempfile
import time

import gdb


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _connect(emulator, program, address):
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("file " + program)
    for attempt in range(100):
        try:
            gdb.execute("target remote " + address, to_string=True)
            break
        except gdb.error:
            time.sleep(0.1)
    return emulator


def _own_socket():
    directory = tempfile.mkdtemp(prefix="gdb_stub_")
    atexit.register(shutil.rmtree, directory, True)
    return os.path.join(directory, "stub")


def start(qemu, program, port=None, cpu=None):
    address = str(port) if port else _own_socket()
    cpu_option = ["-cpu", cpu] if cpu else []
    emulator = subprocess.Popen([qemu] + cpu_option + ["-g", address, program])
    return _connect(emulator, program, ":" + address if port else address)


def start_system(qemu, program, machine, port=None):
    port = port or _free_port()
    emulator = subprocess.Popen(
        [qemu, "-M", machine, "-kernel", program, "-S", "-gdb", "tcp:127.0.0.1:%d" % port,
         "-display", "none", "-monitor", "none", "-serial", "none", "-nic", "none"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return _connect(emulator, program, ":%d" % port)
