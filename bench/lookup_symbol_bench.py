"""XQ.LookUpSymbol per call from python3, beside gdb's Python API asking `info symbol` per
address (gdb.execute("info symbol ...", to_string=True)) inside gdb-multiarch, in one run, on the
large symbol program of the C++ symbol benchmarks (bench/large_symbol_program.h, written by the
large_symbol_program tool of the same build tree) and the addresses it gives: function starts,
addresses inside functions and addresses in no section, in turn.

XQ          XQ-sim serving the simulated board (big-endian MIPS32 core), the program's symbols
            loaded onto it (LoadProgramFileEx option 0x2, outside the timed part); each call is
            one LookUpSymbol, whose "No symbol at address" error counts as an answer.
gdb         gdb-multiarch -batch with the program, a Python loop over the same addresses.

Each side's figure is its time per call over LOOKUPS addresses (10,000), the best of ROUNDS
rounds (3). Goal: XQ at most a third of gdb's time per call. Not a test.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board large_symbol_program
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/lookup_symbol_bench.py build/<tree>/bench/large_symbol_program
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
from xq_sim_fixture import SimulatedBoard  # noqa: E402

LOOKUPS = int(os.environ.get("BENCH_LOOKUPS", "10000"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
GOAL = 1.0 / 3
SYMBOLS_ONLY = 0x2

GDB_LOOP = r'''
import time
addresses = [int(line, 16) for line in open(ADDRESSES)]
best = None
for _ in range(ROUNDS):
    start = time.perf_counter()
    for a in addresses:
        gdb.execute("info symbol 0x%x" % a, to_string=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("per-call", best / len(addresses))
'''


def xq_per_call(board, program, addresses):
    """XQ's best time per LookUpSymbol, and how many addresses had a symbol."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    xq.AddTarget(board.identifier)
    try:
        xq.Stop()
        xq.LoadProgramFileEx(program, False, SYMBOLS_ONLY)
        best, named = None, 0
        for _ in range(ROUNDS):
            named = 0
            start = time.perf_counter()
            for a in addresses:
                try:
                    xq.LookUpSymbol(a)
                    named += 1
                except XQscript.InvalidArgError:
                    pass
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        return best / len(addresses), named
    finally:
        xq.RemoveTarget(board.identifier)
        xq.Disconnect()


def gdb_per_call(directory, program, addresses):
    listing = os.path.join(directory, "lookups.txt")
    with open(listing, "w") as out:
        out.writelines("%x\n" % a for a in addresses)
    script = os.path.join(directory, "lookups.py")
    with open(script, "w") as out:
        out.write("ADDRESSES = %r\nROUNDS = %d\n" % (listing, ROUNDS) + GDB_LOOP)
    output = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-x", script, program],
                            check=True, capture_output=True, text=True).stdout
    for line in output.splitlines():
        if line.startswith("per-call "):
            return float(line.split()[1])
    raise RuntimeError("gdb gave no time: " + output)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="lookup_symbol_bench-") as directory:
        subprocess.run([sys.argv[1], directory, str(LOOKUPS)], check=True)
        program = os.path.join(directory, "large.elf")
        with open(os.path.join(directory, "addresses.txt")) as listing:
            addresses = [int(line, 16) for line in listing]
        gdb = gdb_per_call(directory, program, addresses)
        board = SimulatedBoard(endian="big").start()
        try:
            xq, named = xq_per_call(board, program, addresses)
        finally:
            board.stop()
    ratio = xq / gdb
    print("%d addresses (%d with a symbol), best of %d rounds" % (len(addresses), named, ROUNDS))
    print("XQ.LookUpSymbol: %.1f us per call, gdb info symbol: %.1f us per call, ratio %.3f "
          "(goal %.3f): %s" % (xq * 1e6, gdb * 1e6, ratio, GOAL, "met" if ratio <= GOAL
                               else "missed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
