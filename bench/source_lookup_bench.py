"""The first line look-ups of a large optimised program from python3 through XQscript, in a
fresh process, beside gdb-multiarch answering `info line FILE:N` and `info line *ADDR` for the
same program in one run.

The program is generated here (bench/dwarf_read_bench_program.py, UNITS units, 2000 by default),
each unit compiled by mips-linux-gnu-gcc -O2 -g with DWARF 4 and again with DWARF 5, and linked
into one static executable per version. The line asked about is a function's first line in the
middle unit, FILE:N and ADDR as addr2line gives them for that function's address.

XQ   a fresh python3 per run: XQ-sim serving the simulated board, the program's symbols loaded
     (LoadProgramFileEx option 0x2; the load phase), then SourceFileInfoAt(ADDR) (the look-up,
     whose line must be N); its peak memory is the process's maximum resident size. The
     scripts' look-up by FILE:N (FindNearestValidSourceLine) has no answer yet: the program
     tables do not find a line's code.
gdb  gdb-multiarch -nx -batch with the program and the two `info line` commands, the whole
     process (reading the program included); its peak memory likewise.

Each figure is the median of BENCH_RUNS runs (5). Reported: the load phase of XQ (with the times
at which its progress reaches each quarter) and its look-up, gdb's whole time, the ratio of XQ's
load and look-up to gdb's time, and the peak memories.
Not a test.

Run by hand against a tree built with the deliverables and their tests:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/source_lookup_bench.py
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
UNITS = int(os.environ.get("BENCH_UNITS", "2000"))
CC = os.environ.get("MIPS_CC", "mips-linux-gnu-gcc")
SYMBOLS_ONLY = 0x2

XQ_RUN = r'''
import os, resource, sys, time
sys.path.insert(0, sys.argv[4])
import XQscript
from xq_sim_fixture import SimulatedBoard
program, file_name, line, address = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[5], 16)
class Progress:
    """The time at which the load's progress first reaches each quarter."""
    def __init__(self, start):
        self.start, self.quarters = start, []
    def should_continue(self):
        return True
    def set_percentage(self, percentage):
        while len(self.quarters) < 4 and percentage >= 25 * (len(self.quarters) + 1):
            self.quarters.append(time.perf_counter() - self.start[0])
    def set_bin_percentage(self, percentage):
        pass
    def add_message(self, message):
        pass
    def enable_progress(self, enable):
        pass
    def enable_bin_progress(self, enable):
        pass
board = SimulatedBoard(endian="big").start()
try:
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    xq.AddTarget(board.identifier)
    xq.Stop()
    started = [time.perf_counter()]
    progress = Progress(started)
    start = started[0]
    xq.LoadProgramFileEx(program, False, 0x2, progress)
    loaded = time.perf_counter()
    info = xq.SourceFileInfoAt(address)
    done = time.perf_counter()
    xq.RemoveTarget(board.identifier)
    xq.Disconnect()
finally:
    board.stop()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print("xq", loaded - start, done - loaded, peak, ",".join("%.3f" % q for q in progress.quarters),
      info[3], info[1])
'''


def build(directory, version):
    files = subprocess.run([sys.executable, os.path.join(HERE, "dwarf_read_bench_program.py"),
                            directory, str(UNITS)], check=True, capture_output=True,
                           text=True).stdout.split()
    objects = []
    compile_all = ["xargs", "-P", "4", "-I{}", CC, "-O2", "-g", "-gdwarf-%d" % version,
                   "-ffreestanding", "-fno-pic", "-mno-abicalls", "-c", "{}", "-o",
                   "{}.v%d.o" % version]
    subprocess.run(compile_all, input="\n".join(files), text=True, check=True, cwd=directory)
    objects = [f + ".v%d.o" % version for f in files]
    program = os.path.join(directory, "lines_v%d.elf" % version)
    subprocess.run([CC, "-nostdlib", "-static", "-Wl,-e,_start", "-o", program] + objects,
                   check=True, cwd=directory)
    return program


def line_of(program):
    """FILE (its path), N and ADDR of a function in the middle unit."""
    symbols = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    middle = "u%d_" % (UNITS // 2)
    for entry in symbols:
        fields = entry.split()
        if len(fields) == 3 and fields[1] in "Tt" and fields[2].startswith(middle):
            address = int(fields[0], 16)
            where = subprocess.run(["mips-linux-gnu-addr2line", "-e", program, "%x" % address],
                                   check=True, capture_output=True, text=True).stdout.strip()
            name, _, number = where.split(" ")[0].rpartition(":")
            if number.isdigit() and int(number) > 0:
                return name, int(number), address
    raise RuntimeError("no function of %s with a line" % middle)


def on_cores(command, cores):
    """The command limited to the machine's last `cores` cores (None: all of them): the first
    ones take most of the machine's interrupts."""
    if cores is None:
        return command
    last = os.cpu_count() - 1
    return ["taskset", "-c", "%d-%d" % (last - cores + 1, last)] + command


def xq_once(program, file_name, line, address, cores=None):
    """With `cores`, the process (and the XQ-sim it starts) runs on that many cores and the
    background work of the load may use as many threads (XQ_WORKERS)."""
    fixtures = os.path.join(HERE, os.pardir, "scripting", "tests", "python")
    environment = dict(os.environ)
    if cores is not None:
        environment["XQ_WORKERS"] = str(cores)
    out = subprocess.run(on_cores([sys.executable, "-c", XQ_RUN, program, file_name, str(line),
                                   fixtures, "%x" % address], cores),
                         check=True, capture_output=True, text=True, env=environment).stdout
    fields = [l for l in out.splitlines() if l.startswith("xq ")][0].split(None, 6)
    if int(fields[5]) != line or fields[6] != file_name:
        raise RuntimeError("XQ answered %s:%s" % (fields[6], fields[5]))
    quarters = [float(q) for q in fields[4].split(",") if q]
    return float(fields[1]), float(fields[2]), int(fields[3]), fields[6] + ":" + fields[5], quarters


def gdb_once(program, file_name, line, address, cores=None):
    """With `cores`, gdb runs on that many cores (its own worker threads follow the cores it
    may use)."""
    start = time.perf_counter()
    with tempfile.TemporaryFile("w+") as answers:
        child = subprocess.Popen(on_cores(["gdb-multiarch", "-nx", "-batch", "-ex",
                                           "info line %s:%d" % (file_name, line), "-ex",
                                           "info line *0x%x" % address, program], cores),
                                 stdout=answers, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        answers.seek(0)
        text = answers.read()
    if os.waitstatus_to_exitcode(status) != 0 or "starts at address" not in text:
        raise RuntimeError("gdb-multiarch gave no line: " + text)
    return elapsed, usage.ru_maxrss, text.splitlines()[0]


def main():
    with tempfile.TemporaryDirectory(prefix="source_lookup_bench-") as directory:
        for version in (4, 5):
            program = build(directory, version)
            file_name, line, address = line_of(program)
            xq = [xq_once(program, file_name, line, address) for _ in range(RUNS)]
            gdb = [gdb_once(program, file_name, line, address) for _ in range(RUNS)]
            load = statistics.median(x[0] for x in xq)
            lookups = statistics.median(x[1] for x in xq)
            gdb_time = statistics.median(g[0] for g in gdb)
            size = os.path.getsize(program) / 1e6
            print("DWARF %d, %d units, %.1f MB, %s:%d / 0x%x" % (version, UNITS, size, file_name,
                                                                 line, address))
            print("  XQ load %.3f s, look-up %.4f s; gdb %.3f s; ratio (load + look-up) / gdb "
                  "%.2f" % (load, lookups, gdb_time, (load + lookups) / gdb_time))
            quarters = [statistics.median(x[4][i] for x in xq) for i in range(len(xq[0][4]))]
            print("  XQ load progress 25/50/75/100%% reached at: %s s" %
                  " / ".join("%.3f" % q for q in quarters))
            print("  XQ answers: %s" % xq[-1][3])
            print("  gdb answers: %s" % gdb[-1][2])
            print("  peak memory: XQ %.0f MB, gdb %.0f MB" % (max(x[2] for x in xq) / 1024,
                                                           max(g[1] for g in gdb) / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
