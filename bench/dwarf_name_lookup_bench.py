"""Name look-ups and class members of a large optimised program from python3 through XQscript,
beside gdb-multiarch's Python API answering the same questions about the same program in one
run.

The program is the one of the DWARF line benchmark (bench/source_lookup_bench.py builds it from
bench/dwarf_read_bench_program.py: UNITS units, 2000 by default, mips-linux-gnu-gcc -O2 -g,
DWARF 5). The name asked about is a global of the middle unit, uM_global0, whose type is a
typedef of the structure uM_s0.

XQ   XQ-sim serving the simulated board, the program's symbols loaded (LoadProgramFileEx option
     0x2, not timed), then per call: StaticGlobalChoices(name) (the look-up of the name in the
     global scope and in every scope) and TypeMembers of the global's type (the structure's
     members).
gdb  gdb-multiarch -nx -batch with the program, then per call: gdb.lookup_global_symbol(name)
     and gdb.lookup_type("struct uM_s0").fields().

Each side times its first call of each kind (which may read what it reads lazily) and then
CALLS calls (200 by default), the figure per call being the median of BENCH_RUNS runs (5) of the
mean over those calls. Reported: the times per call of both, the ratios XQ / gdb, and the counts
each side found (one symbol, the structure's members). Not a test.

Run by hand against a tree built with the deliverables and their tests:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/dwarf_name_lookup_bench.py
"""
import os
import statistics
import subprocess
import sys
import tempfile

import source_lookup_bench

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
CALLS = int(os.environ.get("BENCH_CALLS", "200"))
DWARF_VERSION = 5

XQ_RUN = r'''
import sys, time
sys.path.insert(0, sys.argv[3])
import XQscript
from xq_sim_fixture import SimulatedBoard
program, name, calls = sys.argv[1], sys.argv[2], int(sys.argv[4])
board = SimulatedBoard(endian="big").start()
try:
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    xq.AddTarget(board.identifier)
    xq.Stop()
    xq.LoadProgramFileEx(program, False, 0x2)
    # The type handle of the global, from its description (not timed).
    handle = [d[7] for d in xq.AllGlobals() if d[1] == name][0]
    start = time.perf_counter()
    found = len(xq.StaticGlobalChoices(name))
    first_lookup = time.perf_counter() - start
    start = time.perf_counter()
    for _ in range(calls):
        xq.StaticGlobalChoices(name)
    lookup = (time.perf_counter() - start) / calls
    start = time.perf_counter()
    members = len(xq.TypeMembers(handle))
    first_members = time.perf_counter() - start
    start = time.perf_counter()
    for _ in range(calls):
        xq.TypeMembers(handle)
    member_time = (time.perf_counter() - start) / calls
    xq.RemoveTarget(board.identifier)
    xq.Disconnect()
finally:
    board.stop()
print("xq", first_lookup, lookup, first_members, member_time, found, members)
'''

GDB_RUN = r'''
import time, gdb
name, structure, calls = "%s", "%s", %d
start = time.perf_counter()
found = 1 if gdb.lookup_global_symbol(name) is not None else 0
first_lookup = time.perf_counter() - start
start = time.perf_counter()
for _ in range(calls):
    gdb.lookup_global_symbol(name)
lookup = (time.perf_counter() - start) / calls
start = time.perf_counter()
members = len(gdb.lookup_type(structure).fields())
first_members = time.perf_counter() - start
start = time.perf_counter()
for _ in range(calls):
    gdb.lookup_type(structure).fields()
member_time = (time.perf_counter() - start) / calls
print("gdb", first_lookup, lookup, first_members, member_time, found, members)
'''


def fields_of(output, tag):
    line = [l for l in output.splitlines() if l.startswith(tag + " ")][0].split()
    return [float(f) for f in line[1:5]] + [int(f) for f in line[5:7]]


def xq_once(program, name):
    fixtures = os.path.join(HERE, os.pardir, "scripting", "tests", "python")
    out = subprocess.run([sys.executable, "-c", XQ_RUN, program, name, fixtures, str(CALLS)],
                         check=True, capture_output=True, text=True).stdout
    return fields_of(out, "xq")


def gdb_once(program, name, structure):
    with tempfile.NamedTemporaryFile("w", suffix=".py") as script:
        script.write(GDB_RUN % (name, structure, CALLS))
        script.flush()
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-x", script.name, program],
                             check=True, capture_output=True, text=True).stdout
    return fields_of(out, "gdb")


def main():
    middle = source_lookup_bench.UNITS // 2
    name = "u%d_global0" % middle
    structure = "struct u%d_s0" % middle
    with tempfile.TemporaryDirectory(prefix="dwarf_name_lookup_bench-") as directory:
        program = source_lookup_bench.build(directory, DWARF_VERSION)
        xq = [xq_once(program, name) for _ in range(RUNS)]
        gdb = [gdb_once(program, name, structure) for _ in range(RUNS)]
        size = os.path.getsize(program) / 1e6
        print("DWARF %d, %d units, %.1f MB; %s, %s; %d calls a run" % (
            DWARF_VERSION, source_lookup_bench.UNITS, size, name, structure, CALLS))
        labels = ["first look-up", "look-up", "first members", "members"]
        for index, label in enumerate(labels):
            ours = statistics.median(x[index] for x in xq)
            theirs = statistics.median(g[index] for g in gdb)
            print("  %-14s XQ %10.1f us  gdb %10.1f us  ratio XQ / gdb %8.2f" % (
                label, ours * 1e6, theirs * 1e6, ours / theirs if theirs > 0 else float("inf")))
        print("  found: XQ %d choice(s), %d member(s); gdb %d symbol(s), %d field(s)" % (
            xq[-1][4], xq[-1][5], gdb[-1][4], gdb[-1][5]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
