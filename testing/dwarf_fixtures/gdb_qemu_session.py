"""For the scripts that gdb-multiarch runs: starts a program under qemu with a gdb stub and
connects gdb to it, retrying while the stub comes up. `start` runs a Linux program under the
user-mode emulation (a cpu names the emulator's CPU); `start_system` runs a bare-metal program on
a machine of the system emulation (qemu-system-mips -M mipssim), halted at its reset, whose stub
carries read and access watchpoints as well. Without a port, one that nothing listens on now is
taken. Each answers the emulator's process, which the caller kills."""
import socket
import subprocess
import time

import gdb


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _connect(emulator, program, port):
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


def start(qemu, program, port=None, cpu=None):
    port = port or _free_port()
    cpu_option = ["-cpu", cpu] if cpu else []
    emulator = subprocess.Popen([qemu] + cpu_option + ["-g", str(port), program])
    return _connect(emulator, program, port)


def start_system(qemu, program, machine, port=None):
    port = port or _free_port()
    emulator = subprocess.Popen(
        [qemu, "-M", machine, "-kernel", program, "-S", "-gdb", "tcp:127.0.0.1:%d" % port,
         "-display", "none", "-monitor", "none", "-serial", "none", "-nic", "none"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return _connect(emulator, program, port)
