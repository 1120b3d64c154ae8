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

Run by hand as bench/source_lookup_bench.py is (XQ_SIM and PYTHONPATH naming a tree built with
the deliverables and their tests, BENCH_UNITS choosing the program's size).
"""
import os
import statistics
import subprocess
import sys
import tempfile

import source_lookup_bench
from source_lookup_bench import HERE, RUNS

CALLS = int(os.environ.get("BENCH_CALLS", "200"))
DWARF_VERSION = 5

# Both sides time a call the same way: the first call, then the mean of `calls` more.
TIMED = r'''
import time
def timed(call, calls):
    start = time.perf_counter()
    result = call()
    first = time.perf_counter() - start
    start = time.perf_counter()
    for _ in range(calls):
        call()
    return first, (time.perf_counter() - start) / calls, result
'''

XQ_RUN = TIMED + r'''
import sys
sys.path.insert(0, sys.argv[3])
import XQscript
from xq_sim_fixture import SimulatedBoard
program, name, calls = sys.argv[1], sys.argv[2], int(sys.argv[4])
board = SimulatedBoard(endian="big").start()
xq = XQscript.CreateXQ()
try:
    xq.Disconnect()
    xq.AddTarget(board.identifier)
    xq.Stop()
    xq.LoadProgramFileEx(program, False, 0x2)
    # The type handle of the global, from its description (not timed).
    handle = [d[7] for d in xq.AllGlobals() if d[1] == name][0]
    first_lookup, lookup, choices = timed(lambda: xq.StaticGlobalChoices(name), calls)
    first_members, member_time, members = timed(lambda: xq.TypeMembers(handle), calls)
    xq.RemoveTarget(board.identifier)
finally:
    xq.Disconnect()
    board.stop()
print("xq", first_lookup, lookup, first_members, member_time, len(choices), len(members))
'''

GDB_RUN = TIMED + r'''
import gdb
name, structure, calls = "%s", "%s", %d
first_lookup, lookup, symbol = timed(lambda: gdb.lookup_global_symbol(name), calls)
first_members, member_time, fields = timed(lambda: gdb.lookup_type(structure).fields(), calls)
print("gdb", first_lookup, lookup, first_members, member_time, 1 if symbol else 0, len(fields))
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
