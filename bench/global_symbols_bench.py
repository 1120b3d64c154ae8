"""The global symbols of a large optimised program and the text of each, from python3 through
the program-file views, beside gdb-multiarch listing the program's functions and variables in
the same run.

The program is the DWARF read benchmark's (bench/dwarf_read_bench_program.py, BENCH_UNITS units,
2000 by default), compiled by mips-linux-gnu-gcc -O2 -g with DWARF 4 and linked into one static
executable, as bench/source_lookup_bench.py builds it.

XQ   a fresh python3 per run: load_program (the symbol tables read), then global_symbols() and
     str() of every symbol it lists; the load and the listing are timed apart.
gdb  gdb-multiarch -nx -batch -ex 'info functions' -ex 'info variables' on the program, the
     whole process (reading the program included).

Each figure is the median of BENCH_RUNS runs (5). Reported: XQ's load and listing, gdb's time,
the ratio of XQ's load and listing to gdb's time (goal: at most 1), and how many symbols each
listed. Not a test.

Run by hand against a tree built with the deliverables:
  cmake --build build/<tree> --target _XQscript
  PYTHONPATH=build/<tree>/python /usr/bin/python3 bench/global_symbols_bench.py
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from source_lookup_bench import build  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "5"))
DWARF_VERSION = 4

XQ_RUN = r'''
import sys, time
import XQscript
start = time.perf_counter()
program = XQscript.load_program(sys.argv[1])
loaded = time.perf_counter()
texts = [str(symbol) for symbol in program.global_symbols()]
listed = time.perf_counter()
print("xq", loaded - start, listed - loaded, len(texts))
'''


def xq_once(program):
    out = subprocess.run([sys.executable, "-c", XQ_RUN, program], check=True,
                         capture_output=True, text=True).stdout
    fields = [line for line in out.splitlines() if line.startswith("xq ")][0].split()
    return float(fields[1]), float(fields[2]), int(fields[3])


def gdb_once(program):
    start = time.perf_counter()
    out = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "info functions", "-ex",
                          "info variables", program], check=True, capture_output=True,
                         text=True).stdout
    elapsed = time.perf_counter() - start
    # Every listed symbol is a line of a declaration ending in ";", after its line number.
    return elapsed, len(re.findall(r"^\d+:\s.*;$", out, re.M))


def main():
    with tempfile.TemporaryDirectory(prefix="global_symbols_bench-") as directory:
        program = build(directory, DWARF_VERSION)
        xq = [xq_once(program) for _ in range(RUNS)]
        gdb = [gdb_once(program) for _ in range(RUNS)]
        load = statistics.median(x[0] for x in xq)
        listing = statistics.median(x[1] for x in xq)
        gdb_time = statistics.median(g[0] for g in gdb)
        print("DWARF %d, %.1f MB" % (DWARF_VERSION, os.path.getsize(program) / 1e6))
        print("  XQ load %.3f s, global_symbols and their texts %.3f s (%d symbols)"
              % (load, listing, xq[-1][2]))
        print("  gdb info functions and info variables %.3f s (%d symbols)"
              % (gdb_time, gdb[-1][1]))
        print("  ratio (load + listing) / gdb %.2f" % ((load + listing) / gdb_time))
    return 0


if __name__ == "__main__":
    sys.exit(main())
