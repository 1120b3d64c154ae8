"""All registers and 64 KiB of memory of a MIPS32 program behind qemu-mips -g, read from python3
through XQ's gdbserver target, beside gdb-multiarch reading the same on a second qemu-mips -g at
the same stop, in one run.

Both servers run the GDB fixture's static MIPS program to fixture_tick. Each side then steps
ROUNDS times; after each step (which drops every kept register and memory value on both sides)
one timed call reads all general registers (XQ's ReadRegisters of their names, gdb's `info
registers` from its Python), and one timed call reads 64 KiB of the program's code (XQ's
ReadMemoryBlock, gdb's read_memory after `maintenance flush dcache`). First XQ's registers and
bytes must be gdb's. Each figure is the side's best and median time per call; the ratio is of the
medians. Goals: registers at most gdb's time, memory at most 1.5 times. Not a test.

Run by hand against a tree built with the deliverables:
  cmake --build build/<tree> --target _XQscript gdb_fixture_build
  XQ_GDB_FIXTURE_PATHS=build/<tree>/testing/gdb_fixture PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/gdb_client_bench.py
"""
import json
import os
import statistics
import sys
import time

PATHS = os.environ.get("XQ_GDB_FIXTURE_PATHS", "")
if PATHS:
    sys.path.insert(0, PATHS)
import gdb_fixture_paths  # noqa: E402

sys.path.insert(0, gdb_fixture_paths.HELPERS)
import gdb_servers  # noqa: E402
import XQscript  # noqa: E402

PROGRAM = gdb_fixture_paths.MIPS_STATIC_PROGRAM
QEMU = gdb_fixture_paths.QEMU_MIPS
ROUNDS = 30
MEMORY_BYTES = 64 * 1024
REGISTER_GOAL = 1.0
MEMORY_GOAL = 1.5
# The general registers, pc, hi and lo, by their names on each side.
NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5",
         "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1",
         "gp", "sp", "s8", "ra", "hi", "lo", "pc"]


def figures(seconds):
    return min(seconds), statistics.median(seconds)


def gdb_side(address, start):
    """gdb's times per call and what it read, from its own Python."""
    script = """
import gdb, json, time
values, memory, registers, reads = None, None, [], []
for n in range(%(rounds)d):
    gdb.execute("stepi", to_string=True)
    gdb.execute("maintenance flush register-cache", to_string=True)
    t = time.perf_counter()
    text = gdb.execute("info registers", to_string=True)
    registers.append(time.perf_counter() - t)
    gdb.execute("maintenance flush dcache", to_string=True)
    t = time.perf_counter()
    block = gdb.selected_inferior().read_memory(%(start)d, %(size)d)
    reads.append(time.perf_counter() - t)
    if values is None:
        values = {name: int(gdb.parse_and_eval("$" + name)) & 0xffffffff for name in %(names)r}
        memory = bytes(block).hex()
print("BENCH " + json.dumps({"registers": registers, "reads": reads, "values": values,
                            "memory": memory}))
""" % {"rounds": ROUNDS, "start": start, "size": MEMORY_BYTES, "names": NAMES}
    with open(os.path.join(os.environ.get("TMPDIR", "/tmp"), "gdb_client_bench_%d.py"
                           % os.getpid()), "w") as out:
        out.write(script)
        path = out.name
    try:
        answers = gdb_servers.gdb_remote_answers(
            PROGRAM, address, ["break *fixture_tick", "continue", "delete", "source " + path])
    finally:
        os.unlink(path)
    line = [text for text in answers[-1].splitlines() if text.startswith("BENCH ")]
    if not line:
        raise RuntimeError("gdb gave no figures: %r" % answers)
    return json.loads(line[0][len("BENCH "):])


def xq_side(address, start):
    xq = XQscript.CreateXQ()
    try:
        xq.AddTarget("gdbserver " + address, {"default-target-type": "mips32"})
        [child] = xq.GetChildThreads()
        xq.SelectTarget(child)
        xq.LoadProgramFileEx(PROGRAM, False, 0x12)
        made = xq.CreateBreakpoint(0, "fixture_tick")
        xq.Run()
        while xq.IsRunning():
            time.sleep(0.001)
        xq.ClearBreakpoint(made)
        registers, reads, values, memory = [], [], None, None
        for _ in range(ROUNDS):
            xq.Step()
            while xq.IsRunning():
                time.sleep(0.001)
            t = time.perf_counter()
            read = xq.ReadRegisters(NAMES)
            registers.append(time.perf_counter() - t)
            t = time.perf_counter()
            block = xq.ReadMemoryBlock(start, MEMORY_BYTES, 0)
            reads.append(time.perf_counter() - t)
            if values is None:
                values = {name: value & 0xffffffff for name, value in zip(NAMES, read)}
                memory = bytes(block).hex()
        return {"registers": registers, "reads": reads, "values": values, "memory": memory}
    finally:
        xq.Disconnect()


def report(title, ours, theirs, goal):
    ours_best, ours_median = figures(ours)
    theirs_best, theirs_median = figures(theirs)
    ratio = ours_median / theirs_median
    print("%-10s XQ best %8.3f ms median %8.3f ms | gdb best %8.3f ms median %8.3f ms | "
          "ratio %.2f (goal %.1f) %s" % (title, ours_best * 1e3, ours_median * 1e3,
                                        theirs_best * 1e3, theirs_median * 1e3, ratio, goal,
                                        "met" if ratio <= goal else "NOT MET"))
    return ratio <= goal


def main():
    import subprocess
    symbols = subprocess.run(["nm", PROGRAM], check=True, capture_output=True,
                             text=True).stdout.split()
    # 64 KiB of the program's code from the page of main on: the same bytes in every run (its
    # data holds the C library's per-process random guards).
    start = int(symbols[symbols.index("main") - 2], 16) & ~0xfff
    with gdb_servers.GdbServer.qemu(QEMU, PROGRAM) as server:
        theirs = gdb_side(server.address, start)
    with gdb_servers.GdbServer.qemu(QEMU, PROGRAM) as server:
        ours = xq_side(server.address, start)
    same = ours["values"] == theirs["values"] and ours["memory"] == theirs["memory"]
    print("registers and memory equal gdb's: %s" % same)
    if not same:
        a, b = bytes.fromhex(ours["memory"]), bytes.fromhex(theirs["memory"])
        if a != b:
            first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), None)
            print("  memory: XQ %d bytes, gdb %d bytes, first difference at offset %r"
                  % (len(a), len(b), first))
        for name in NAMES:
            if ours["values"].get(name) != theirs["values"].get(name):
                print("  %s: XQ %r gdb %r" % (name, ours["values"].get(name),
                                              theirs["values"].get(name)))
    met = report("registers", ours["registers"], theirs["registers"], REGISTER_GOAL)
    met = report("64 KiB", ours["reads"], theirs["reads"], MEMORY_GOAL) and met
    return 0 if same and met else 1


if __name__ == "__main__":
    sys.exit(main())
