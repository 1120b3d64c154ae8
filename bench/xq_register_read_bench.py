"""Halting, reading the registers and memory of, and stepping a MIPS32 core through XQ, beside gdb
and beside the protocol client, in one run.

XQ       the deliverable module (its MIPS thread models) over XQ-sim serving the simulated board,
         big-endian: Stop and ReadRegisters of the 32 GPRs and the pc timed together, the core
         set running outside the timed part; 20 Step calls from a halt; ReadRegisters of the 32
         GPRs, status, lo, hi,
         badvaddr, cause and pc (the set gdb-multiarch shows for MIPS) in one call, as the first
         read after a halt (the core is resumed and halted again outside the timed part, so
         that XQ-sim reads the core anew); the 32 GPRs and the pc alone the same way; and
         ReadMemoryBlock of 64 KiB (16384 words from the start of kseg0) within one halt.
gdb      gdb-multiarch's Python API on qemu-mips -g running the Linux build of the board's demo
         program: the same registers read from the selected frame after "maint flush
         register-cache", so that every read reaches qemu's stub; and 64 KiB of the program's
         stack area below the page of the stack pointer (gdb's stack and code caches off); the
         GPRs and the pc read the same way, gdb's figure for halt plus GPRs (qemu's stub is
         stopped already, so gdb's side holds no halt: a bound that favours gdb); and 20
         "stepi" from the program's entry.
client   bench/xq_sim_mips_debug_bench's protocol-client figures of the same run on its own
         XQ-sim and board: first_gprs/mips32/XQ-sim (the 32 GPRs and the pc, the first read
         after a halt) and read_64k/mips32/XQ-sim (64 KiB within one halt).

Goals: halt plus GPRs and 20 steps through XQ at most gdb's time; the full register set through
XQ at most 2x gdb's time; XQ's own share, its time over
the client's for the same requests, at most 10% (a ratio of 1.1). Each figure is the median of
its rounds; XQ's and the client's are taken BENCH_REPEATS times (3) in turn, and each is the
median of its runs. Not a test.

Run from a build tree with the deliverables, their tests and the benchmarks:
    cmake --build build/<tree> --target _XQscript XQ-sim mips_board mips_board_programs \\
        xq_sim_mips_debug_bench
    XQ_SIM=build/<tree>/bin/XQ-sim python3 bench/xq_register_read_bench.py
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripting", "tests", "python"))
import XQscript  # noqa: E402
from xq_sim_fixture import SimulatedBoard, build_directory  # noqa: E402

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "200"))
MEMORY_ROUNDS = int(os.environ.get("BENCH_MEMORY_ROUNDS", "20"))
# How often XQ's figures and the client's are taken, alternately.
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
REGISTER_GOAL = 2.0
GDB_GOAL = 1.0
STEPS = 20
SHARE_GOAL = 1.1
KSEG0 = 0x80000000
BLOCK_WORDS = 16384
BLOCK_BYTES = 4 * BLOCK_WORDS
GPRS = ["r%d" % n for n in range(32)]
GDB_GPRS = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
            "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0",
            "k1", "gp", "sp", "s8", "ra"]
CONTROL = ["status", "lo", "hi", "badvaddr", "cause", "pc"]
# gdb's names of those, as "info registers" shows them.
GDB_CONTROL = {"status": "sr", "badvaddr": "bad"}
FULL = GPRS + CONTROL
CLIENT_FIGURES = {"first_gprs/mips32/XQ-sim": "gprs", "read_64k/mips32/XQ-sim": "memory"}

GDB_SCRIPT = r'''
import gdb, time, statistics
gdb.execute("set pagination off")
gdb.execute("set stack-cache off")
gdb.execute("set code-cache off")
gdb.execute("target remote 127.0.0.1:%(port)d")
rounds = %(rounds)d


def read_rounds(names):
    """The median time of reading the names from the selected frame, every read reaching qemu's
    stub, and the last values read."""
    times = []
    values = []
    for _ in range(rounds):
        gdb.execute("maint flush register-cache")
        start = time.perf_counter()
        frame = gdb.selected_frame()
        values = [int(frame.read_register(n)) for n in names]
        times.append(time.perf_counter() - start)
    return statistics.median(times), values


full_time, values = read_rounds(%(names)r)
gpr_time, _ = read_rounds(%(gprs)r)
sp = int(gdb.selected_frame().read_register("sp"))
block = (sp & ~0xFFF) - %(bytes)d
inferior = gdb.selected_inferior()
memory = []
for _ in range(%(memory_rounds)d):
    start = time.perf_counter()
    data = inferior.read_memory(block, %(bytes)d)
    memory.append(time.perf_counter() - start)
    if len(data) != %(bytes)d:
        raise RuntimeError("gdb read a short block")
pc = int(gdb.selected_frame().read_register("pc"))
start = time.perf_counter()
for _ in range(%(steps)d):
    gdb.execute("stepi", to_string=True)
steps = time.perf_counter() - start
moved = int(gdb.selected_frame().read_register("pc")) != pc
print("BENCH %%.9f %%d %%.9f %%.9f %%.9f %%d" %% (
    full_time, len(values), statistics.median(memory), gpr_time, steps, moved))
gdb.execute("kill")
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def first_read_after_halt(xq, names):
    """The median time of ReadRegisters of the names, each read the first of its halt."""
    times = []
    for _ in range(ROUNDS):
        xq.Run()
        xq.Stop()
        start = time.perf_counter()
        values = xq.ReadRegisters(names)
        times.append(time.perf_counter() - start)
        if len(values) != len(names):
            raise SystemExit("XQ read fewer registers than asked")
    return statistics.median(times)


def halt_and_gprs(xq):
    """The median time of Stop and ReadRegisters of the GPRs and the pc, the core running
    before each."""
    times = []
    for _ in range(ROUNDS):
        xq.Run()
        start = time.perf_counter()
        xq.Stop()
        values = xq.ReadRegisters(GPRS + ["pc"])
        times.append(time.perf_counter() - start)
        if len(values) != len(GPRS) + 1:
            raise SystemExit("XQ read fewer registers than asked")
    return statistics.median(times)


def steps(xq):
    """The time of STEPS Step calls from a halt, and whether the pc moved."""
    xq.Run()
    xq.Stop()
    pc = xq.ReadRegister("pc")
    start = time.perf_counter()
    for _ in range(STEPS):
        xq.Step()
    taken = time.perf_counter() - start
    return taken, xq.ReadRegister("pc") != pc


def ours():
    board = SimulatedBoard(endian="big").start()
    try:
        xq = XQscript.CreateXQ()
        # XQ-sim is a hardware probe kind: RAM is open only once all memory is enabled.
        xq.EnableAllMemory(board.identifier)
        xq.AddTarget(board.identifier)
        try:
            xq.Run()
            xq.Stop()
            figures = {"full": first_read_after_halt(xq, FULL),
                       "gprs": first_read_after_halt(xq, GPRS + ["pc"]),
                       "halt_gprs": halt_and_gprs(xq)}
            figures["steps"], figures["stepped"] = steps(xq)
            # The first read of a halt loads the fast monitor; the figure is of those after it.
            if len(xq.ReadMemoryBlock(KSEG0, BLOCK_WORDS)) != BLOCK_WORDS:
                raise SystemExit("XQ read a short block")
            times = []
            for _ in range(MEMORY_ROUNDS):
                start = time.perf_counter()
                xq.ReadMemoryBlock(KSEG0, BLOCK_WORDS)
                times.append(time.perf_counter() - start)
            figures["memory"] = statistics.median(times)
            return figures
        finally:
            xq.Disconnect()
    finally:
        board.stop()


def gdb():
    program = os.path.join(build_directory(), "testing", "mips_board", "programs",
                           "mips_board_demo_be_linux")
    port = free_port()
    qemu = subprocess.Popen(["qemu-mips", "-g", str(port), program])
    try:
        gdb_names = [GDB_GPRS[int(n[1:])] if n in GPRS else GDB_CONTROL.get(n, n) for n in FULL]
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as script:
            script.write(GDB_SCRIPT % {"port": port, "names": gdb_names, "rounds": ROUNDS,
                                       "bytes": BLOCK_BYTES, "memory_rounds": MEMORY_ROUNDS,
                                       "gprs": GDB_GPRS + ["pc"], "steps": STEPS})
        try:
            out = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "set arch mips",
                                  "-ex", "file " + program, "-x", script.name],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                 timeout=600).stdout
        finally:
            os.unlink(script.name)
        for line in out.splitlines():
            if line.startswith("BENCH "):
                registers, count, memory, gprs, stepped, moved = line.split()[1:]
                if int(count) != len(FULL):
                    raise RuntimeError("gdb read %s registers of %d" % (count, len(FULL)))
                if not int(moved):
                    raise RuntimeError("gdb's stepi did not move the pc")
                return {"full": float(registers), "memory": float(memory),
                        "halt_gprs": float(gprs), "steps": float(stepped)}
        raise RuntimeError("gdb gave no figure:\n" + out)
    finally:
        qemu.kill()
        qemu.wait()


def client():
    """The protocol client's figures of the debug benchmark, run now."""
    program = os.path.join(build_directory(), "bench", "xq_sim_mips_debug_bench")
    # Google Benchmark names each figure with its timing after the name, e.g. ".../manual_time".
    pattern = "^(%s)/" % "|".join(CLIENT_FIGURES)
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_out=" + path,
                        "--benchmark_out_format=json", "--benchmark_repetitions=5",
                        "--benchmark_report_aggregates_only=true"],
                       check=True, stdout=subprocess.DEVNULL, timeout=900)
        with open(path) as f:
            report = json.load(f)
    finally:
        os.unlink(path)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    figures = {}
    for entry in report["benchmarks"]:
        name = entry.get("run_name", entry["name"]).rsplit("/", 1)[0]
        if name in CLIENT_FIGURES and entry.get("aggregate_name", "median") == "median":
            if entry.get("error_occurred"):
                raise RuntimeError("%s: %s" % (name, entry.get("error_message")))
            figures[CLIENT_FIGURES[name]] = entry["real_time"] * scale[entry["time_unit"]]
    missing = set(CLIENT_FIGURES.values()) - set(figures)
    if missing:
        raise RuntimeError("the debug benchmark gave no %s figure" % ", ".join(sorted(missing)))
    return figures


def verdict(ratio, goal):
    return "ok" if ratio <= goal else "above the goal of %.1fx" % goal


def medians(runs):
    return {key: statistics.median(run[key] for run in runs) for key in runs[0]}


def main():
    # XQ's figures and the client's alternate, so that a change of the machine's load during the
    # run weighs on both sides alike; each figure is the median of its runs.
    mine_runs = []
    client_runs = []
    for _ in range(REPEATS):
        mine_runs.append(ours())
        client_runs.append(client())
    mine = medians(mine_runs)
    clients = medians(client_runs)
    theirs = gdb()
    print("registers read: %s" % " ".join(FULL))
    if not all(run["stepped"] for run in mine_runs):
        print("XQ's steps did not move the pc: its step figure is of steps that did nothing")
    rows = [
        ("halt + GPRs and pc, XQ / gdb", mine["halt_gprs"], theirs["halt_gprs"], GDB_GOAL),
        ("%d steps, XQ / gdb" % STEPS, mine["steps"], theirs["steps"], GDB_GOAL),
        ("registers (38), XQ / gdb", mine["full"], theirs["full"], REGISTER_GOAL),
        ("GPRs and pc (33), XQ / client", mine["gprs"], clients["gprs"], SHARE_GOAL),
        ("64 KiB, XQ / client", mine["memory"], clients["memory"], SHARE_GOAL),
        ("64 KiB, XQ / gdb", mine["memory"], theirs["memory"], None),
    ]
    worst = 0
    for title, ours_time, peer_time, goal in rows:
        ratio = ours_time / peer_time
        print("%-32s %10.1f us %10.1f us  ratio %5.2f  %s" % (
            title, ours_time * 1e6, peer_time * 1e6, ratio,
            verdict(ratio, goal) if goal else "(no goal)"))
        if goal and ratio > goal:
            worst = 1
    return worst


if __name__ == "__main__":
    sys.exit(main())
