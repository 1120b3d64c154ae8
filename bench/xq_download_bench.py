"""Program loads of a one-MiB program, in one run: XQ's LoadProgramFileEx through XQ-sim serving
the simulated MIPS board (its big-endian MIPS32 core, and its MIPS64 release 6 core), with and
without verify; Debian's OpenOCD load_image and verify_image of the same file on the same MIPS32
board (a board program with the same chain, served on its own through its remote_bitbang port:
one probe at a time may clock a chain); and gdb-multiarch's load and compare-sections into QEMU
(qemu-system-mips, qemu-system-mips64 with an I6400 for the 64-bit file) started with -S. Each
figure is the best of its rounds (OpenOCD's one round); the ratios are XQ's time over each peer's.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board mips_board_programs \\
      mips64_board_programs xq_download_bench
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/xq_download_bench.py
(XQ_SIM names XQ-sim as the Python tests' fixture takes it; the board and its programs are found
in the same build tree.)
"""
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
from xq_sim_fixture import (START_LIMIT, SimulatedBoard, board_program,  # noqa: E402
                            program64_elf, program_elf)
from program_environment import program_environment  # noqa: E402

ROUNDS = 3
# LoadProgramFileEx's options: the image alone, and the image verified.
LOAD = 0x1
LOAD_AND_VERIFY = 0x201
# OpenOCD through remote_bitbang writes some 9 KB/s: one round of it. (Its fast transfers need a
# work area, and they send a burst of commands larger than the board's server reads ahead while
# their answers stay unread; OpenOCD 0.12 then fails on its blocked socket.)
OPENOCD_ROUNDS = 1


def best(call, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def xq_times(board, elf):
    """XQ's best load times, without and with verify."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    xq.EnableAllMemory(board.identifier)
    xq.AddTarget(board.identifier)
    try:
        xq.Stop()
        return {"load": best(lambda: xq.LoadProgramFileEx(elf, False, LOAD)),
                "load and verify": best(lambda: xq.LoadProgramFileEx(elf, False,
                                                                     LOAD_AND_VERIFY))}
    finally:
        xq.RemoveTarget(board.identifier)
        xq.Disconnect()


class Tcl:
    """OpenOCD's Tcl port: a command and its result, each ended by 0x1a."""

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=600)

    def eval(self, command):
        self.connection.sendall(("if {[catch {%s} r]} {set r \"ERROR: $r\"} else {set r}\x1a"
                                 % command).encode())
        reply = b""
        while not reply.endswith(b"\x1a"):
            chunk = self.connection.recv(65536)
            if not chunk:
                raise RuntimeError("OpenOCD closed its Tcl port")
            reply += chunk
        text = reply[:-1].decode(errors="replace")
        if text.startswith("ERROR"):
            raise RuntimeError("OpenOCD: %s: %s" % (command, text))
        return text


def board_bitbang(board):
    """The board program with the board's chain, on its own: OpenOCD's peer. Answers the
    process and its remote_bitbang port."""
    arguments = [board_program(), "--port", "0", "--bitbang-port", "0"]
    for tap in board.taps():
        arguments += ["--tap", tap]
    process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               env=program_environment())
    for _ in range(2):
        found = re.match(rb"bitbang (\d+)", process.stdout.readline())
        if found:
            return process, int(found.group(1))
    process.kill()
    process.wait()
    raise RuntimeError("the board program did not start")


def openocd_times(board, elf):
    """OpenOCD's best load_image and verify_image times on a board program with the board's
    chain: XQ-sim holds the board's own, and one probe at a time may clock a chain."""
    chain, port = board_bitbang(board)
    try:
        return openocd_session(board, port, elf)
    finally:
        chain.stdin.close()
        chain.wait()
        chain.stdout.close()


def openocd_session(board, port, elf):
    commands = ["adapter driver remote_bitbang", "remote_bitbang port %d" % port,
                "remote_bitbang host 127.0.0.1", "transport select jtag",
                "jtag newtap board cpu -irlen 5 -expected-id 0x%08x" % board.idcodes[0],
                "target create board.cpu mips_m4k -endian %s -chain-position board.cpu"
                % board.endian,
                "gdb_port disabled", "telnet_port disabled", "tcl_port 0", "init"]
    arguments = ["openocd"]
    for command in commands:
        arguments += ["-c", command]
    process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=program_environment())
    try:
        output = b""
        end = time.monotonic() + START_LIMIT
        while True:
            line = process.stderr.readline()
            output += line
            found = re.search(rb"Listening on port (\d+) for tcl connections", line)
            if found:
                break
            if not line or time.monotonic() > end:
                raise RuntimeError("OpenOCD did not start: %s" % output.decode(errors="replace"))
        tcl = Tcl(int(found.group(1)))
        try:
            tcl.eval("halt")
            times = {"load": best(lambda: tcl.eval("load_image %s 0 elf" % elf),
                                  OPENOCD_ROUNDS),
                     "verify": best(lambda: tcl.eval("verify_image %s 0 elf" % elf),
                                    OPENOCD_ROUNDS)}
            # OpenOCD answers its own shutdown as an error.
            tcl.connection.sendall(b"shutdown\x1a")
            process.wait(timeout=START_LIMIT)
            return times
        except RuntimeError as error:
            process.kill()
            raise RuntimeError("%s\n%s" % (error, process.stderr.read().decode(
                errors="replace"))) from None
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stderr.close()


def qemu_times(system, cpu, architecture, endian, elf):
    """gdb-multiarch's best load and compare-sections times into QEMU stopped at its start."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    # No display, network card or serial line: the machine only needs its RAM.
    qemu = subprocess.Popen([system, "-M", "malta", "-cpu", cpu, "-m", "64", "-S", "-display",
                             "none", "-vga", "none", "-nic", "none", "-monitor", "none",
                             "-serial", "none", "-gdb", "tcp:127.0.0.1:%d" % port],
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        script = ["set confirm off", "set pagination off", "set architecture " + architecture,
                  "set endian " + endian]
        deadline = time.monotonic() + START_LIMIT
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        script.append("target remote 127.0.0.1:%d" % port)
        timed = ("python\nimport time\n"
                 "def timed(command):\n"
                 "    start = time.perf_counter()\n"
                 "    gdb.execute(command, to_string=True)\n"
                 "    return time.perf_counter() - start\n"
                 "print('LOAD %%f' %% min(timed('load') for _ in range(%d)))\n"
                 "print('VERIFY %%f' %% min(timed('compare-sections') for _ in range(%d)))\n"
                 "end" % (ROUNDS, ROUNDS))
        arguments = ["gdb-multiarch", "-nx", "-batch"]
        for command in script:
            arguments += ["-ex", command]
        command_file = os.path.join(os.path.dirname(os.path.abspath(elf)), ".bench_gdb_%d"
                                    % os.getpid())
        with open(command_file, "w") as commands:
            commands.write(timed + "\n")
        try:
            output = subprocess.run(arguments + ["-x", command_file, elf], check=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    env=program_environment(), timeout=600).stdout
        finally:
            os.remove(command_file)
        load = re.search(r"^LOAD ([\d.]+)$", output, re.M)
        verify = re.search(r"^VERIFY ([\d.]+)$", output, re.M)
        if not load or not verify:
            raise RuntimeError("gdb-multiarch gave no times: %s" % output)
        return {"load": float(load.group(1)), "verify": float(verify.group(1))}
    finally:
        qemu.kill()
        qemu.wait()


def rate(seconds, size):
    return "%8.3f s  %8.0f KB/s" % (seconds, size / 1024.0 / seconds)


def main():
    elf32 = program_elf("download_big", "big")
    elf64 = program64_elf("download_big", "big")
    size32, size64 = os.path.getsize(elf32), os.path.getsize(elf64)
    print("One-MiB program: %s (%d bytes), %s (%d bytes); best of %d rounds"
          % (os.path.basename(elf32), size32, os.path.basename(elf64), size64, ROUNDS))

    board = SimulatedBoard(endian="big").start()
    try:
        xq32 = xq_times(board, elf32)
    finally:
        board.stop()
    openocd = openocd_times(board, elf32)
    board64 = SimulatedBoard(endian="big", core="mips64", program="demo").start()
    try:
        xq64 = xq_times(board64, elf64)
    finally:
        board64.stop()
    qemu32 = qemu_times("qemu-system-mips", "24Kf", "mips:isa32r2", "big", elf32)
    qemu64 = qemu_times("qemu-system-mips64", "I6400", "mips:isa64r6", "big", elf64)

    rows = [
        ("XQ MIPS32 load", xq32["load"], size32),
        ("XQ MIPS32 load and verify", xq32["load and verify"], size32),
        ("OpenOCD load_image", openocd["load"], size32),
        ("OpenOCD verify_image", openocd["verify"], size32),
        ("OpenOCD load + verify", openocd["load"] + openocd["verify"], size32),
        ("gdb load into qemu-system-mips", qemu32["load"], size32),
        ("gdb compare-sections (mips)", qemu32["verify"], size32),
        ("XQ MIPS64r6 load", xq64["load"], size64),
        ("XQ MIPS64r6 load and verify", xq64["load and verify"], size64),
        ("gdb load into qemu-system-mips64", qemu64["load"], size64),
        ("gdb compare-sections (mips64)", qemu64["verify"], size64),
    ]
    for title, seconds, size in rows:
        print("  %-34s %s" % (title, rate(seconds, size)))
    ratios = [
        ("XQ load / OpenOCD load_image", xq32["load"] / openocd["load"]),
        ("XQ load+verify / OpenOCD load+verify",
         xq32["load and verify"] / (openocd["load"] + openocd["verify"])),
        ("XQ MIPS32 load / gdb load (qemu)", xq32["load"] / qemu32["load"]),
        ("XQ MIPS32 load+verify / gdb load+compare (qemu)",
         xq32["load and verify"] / (qemu32["load"] + qemu32["verify"])),
        ("XQ MIPS64r6 load / gdb load (qemu64)", xq64["load"] / qemu64["load"]),
        ("XQ MIPS64r6 load+verify / gdb load+compare (qemu64)",
         xq64["load and verify"] / (qemu64["load"] + qemu64["verify"])),
        ("XQ verify cost, MIPS32 (with / without)", xq32["load and verify"] / xq32["load"]),
    ]
    print("Ratios (below 1: XQ is faster)")
    for title, ratio in ratios:
        print("  %-52s %9.4f" % (title, ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
