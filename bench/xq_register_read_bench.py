"""Reading the registers of a halted MIPS32 core, this project's way beside gdb's, in one run.

ours  XQ (the test build of the module, which has the tests' MIPS thread model) over XQ-sim
      serving the simulated board: ReadRegisters of the registers below, in one call.
gdb   gdb-multiarch's Python API on qemu-mips -g running the Linux build of the board's demo
      program: the same registers read from the selected frame after "maint flush
      register-cache", so that every read reaches qemu's stub.

The registers are the 32 GPRs, status, lo, hi, badvaddr, cause and pc; where the tests' thread
model knows only the GPRs and pc, both sides read those (the script says which set it read).
Each side runs ROUNDS reads; the means and the ratio ours / gdb are printed. Not a test.

Run from a build tree with deliverable tests:
    XQ_SIM=build/release/bin/XQ-sim python3 bench/xq_register_read_bench.py
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripting", "tests", "python"))
import board_module  # noqa: E402,F401  (first: every XQscript below is the test build)
import XQscript  # noqa: E402
from xq_sim_fixture import SimulatedBoard, build_directory  # noqa: E402

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "200"))
GPRS = ["r%d" % n for n in range(32)]
GDB_GPRS = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
            "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0",
            "k1", "gp", "sp", "s8", "ra"]
CONTROL = ["status", "lo", "hi", "badvaddr", "cause", "pc"]

GDB_SCRIPT = r'''
import gdb, time
gdb.execute("set pagination off")
gdb.execute("target remote 127.0.0.1:%(port)d")
names = %(names)r
rounds = %(rounds)d
frame = gdb.selected_frame()
values = []
start = time.perf_counter()
for _ in range(rounds):
    gdb.execute("maint flush register-cache")
    frame = gdb.selected_frame()
    values = [int(frame.read_register(n)) for n in names]
took = time.perf_counter() - start
print("BENCH %%.9f %%d" %% (took / rounds, len(values)))
gdb.execute("kill")
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ours():
    board = SimulatedBoard(endian="big").start()
    try:
        xq = XQscript.CreateXQ()
        xq.AddTarget(board.identifier)
        xq.Run()
        xq.Stop()
        try:
            xq.ReadRegisters(GPRS + CONTROL)
            names = GPRS + CONTROL
        except XQscript.Error:
            names = GPRS + ["pc"]
        start = time.perf_counter()
        for _ in range(ROUNDS):
            xq.ReadRegisters(names)
        took = time.perf_counter() - start
        xq.Disconnect()
        return took / ROUNDS, names
    finally:
        board.stop()


def gdb(names):
    program = os.path.join(build_directory(), "testing", "mips_board", "programs",
                           "mips_board_demo_be_linux")
    port = free_port()
    qemu = subprocess.Popen(["qemu-mips", "-g", str(port), program])
    try:
        gdb_names = [GDB_GPRS[int(n[1:])] if n in GPRS else n for n in names]
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as script:
            script.write(GDB_SCRIPT % {"port": port, "names": gdb_names, "rounds": ROUNDS})
        try:
            out = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "set arch mips",
                                  "-ex", "file " + program, "-x", script.name],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                 timeout=600).stdout
        finally:
            os.unlink(script.name)
        for line in out.splitlines():
            if line.startswith("BENCH "):
                mean, count = line.split()[1:]
                return float(mean), int(count)
        raise RuntimeError("gdb gave no figure:\n" + out)
    finally:
        qemu.kill()
        qemu.wait()


def main():
    mean_ours, names = ours()
    mean_gdb, count = gdb(names)
    print("registers read: %s" % " ".join(names))
    print("ours (XQ over XQ-sim): %.1f us per read of %d registers" % (mean_ours * 1e6,
                                                                      len(names)))
    print("gdb (qemu-mips -g):    %.1f us per read of %d registers" % (mean_gdb * 1e6, count))
    print("ratio ours / gdb: %.2f" % (mean_ours / mean_gdb))


if __name__ == "__main__":
    main()
