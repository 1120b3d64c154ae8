"""ProgramFileInfo of a large MIPS program with full debug information, beside readelf and
pyelftools on the same file in the same run.

The program is generated here, in a temporary directory: PARTS C files of many functions,
structures and macros, each compiled by mips-linux-gnu-gcc with -g3 (so that the file holds
DWARF line, information, macro and string sections of tens of MB) and linked into one static
executable.

XQ          a fresh python3 per run builds the XQ object (outside the timed part) and asks
            ProgramFileInfo of the file once: a cold object-file manager each time.
readelf     "readelf -h -S -l -W" on the file, the whole process (its output thrown away).
pyelftools  a fresh python3 per run (the import outside the timed part) opens the file and
            reads its header, every section header and every program header.

Each figure is the median of BENCH_RUNS runs (15), taken in turn; the file sits in the page
cache for all three. Goal: ProgramFileInfo at most twice readelf's time. Not a test.

Run from a build tree with the deliverables:
    cmake --build build/<tree> --target _XQscript
    PYTHONPATH=build/<tree>/python /usr/bin/python3 bench/program_file_info_bench.py
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

RUNS = int(os.environ.get("BENCH_RUNS", "15"))
PARTS = int(os.environ.get("BENCH_PARTS", "32"))
FUNCTIONS = 1500
MACROS = 6000
COMPILERS = 4
GOAL = 2.0
CC = os.environ.get("MIPS_CC", "mips-linux-gnu-gcc")
READELF = os.environ.get("READELF", "readelf")

XQ_RUN = r'''
import sys, time
import XQscript
xq = XQscript.CreateXQ()
start = time.perf_counter()
answer = xq.ProgramFileInfo(sys.argv[1])
elapsed = time.perf_counter() - start
print(elapsed, " ".join(str(int(word)) for word in answer))
'''

PYELFTOOLS_RUN = r'''
import sys, time
from elftools.elf.elffile import ELFFile
start = time.perf_counter()
with open(sys.argv[1], "rb") as stream:
    elf = ELFFile(stream)
    header = dict(elf.header)
    sections = [(section.name, section.header.sh_offset, section.header.sh_size)
                for section in elf.iter_sections()]
    segments = [dict(segment.header) for segment in elf.iter_segments()]
elapsed = time.perf_counter() - start
print(elapsed, len(sections), len(segments), header["e_entry"])
'''


def part_source(part):
    """A C file of its own names: functions walking lists of structures, and macros that the
    debug information records."""
    lines = ["#define P%d_VALUE_%d (%d * 3 + %d)" % (part, i, i, part) for i in range(MACROS)]
    for i in range(FUNCTIONS):
        record = "p%d_record_%d" % (part, i)
        lines.append("struct %s { int a; long b; char name[%d]; struct %s *next; };"
                     % (record, i % 13 + 1, record))
        lines.append("int p%d_function_%d(struct %s *r, int x) { int s = P%d_VALUE_%d; "
                     "while (r) { s += r->a * x + (int)r->b; r = r->next; } return s; }"
                     % (part, i, record, part, i % MACROS))
    return "\n".join(lines) + "\n"


def generate_program(directory):
    def compile_part(part):
        source = os.path.join(directory, "part%d.c" % part)
        with open(source, "w", encoding="ascii") as stream:
            stream.write(part_source(part))
        obj = os.path.join(directory, "part%d.o" % part)
        subprocess.run([CC, "-O0", "-g3", "-fno-pic", "-mno-abicalls", "-c", source, "-o", obj],
                       check=True)
        return obj

    with ThreadPoolExecutor(COMPILERS) as pool:
        objects = list(pool.map(compile_part, range(PARTS)))
    program = os.path.join(directory, "program.elf")
    subprocess.run([CC, "-nostdlib", "-static", "-fno-pic", "-mno-abicalls",
                    "-Wl,-e,p0_function_0", "-o", program] + objects, check=True)
    return program


def child_time(script, path):
    """The time a fresh python3 reports for its timed part, and the rest of its line."""
    output = subprocess.run([sys.executable, "-c", script, path], check=True,
                            capture_output=True, text=True).stdout.split()
    return float(output[0]), output[1:]


def readelf_time(path):
    start = time.perf_counter()
    subprocess.run([READELF, "-h", "-S", "-l", "-W", path], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    directory = tempfile.mkdtemp(prefix="program_file_info_bench.")
    try:
        program = generate_program(directory)
        size = os.path.getsize(program)
        debug = subprocess.run([READELF, "-S", "-W", program], check=True, capture_output=True,
                               text=True).stdout.count(".debug_")
        ours, readelf, pyelftools = [], [], []
        answer = None
        for _ in range(RUNS):
            elapsed, answer = child_time(XQ_RUN, program)
            ours.append(elapsed)
            readelf.append(readelf_time(program))
            pyelftools.append(child_time(PYELFTOOLS_RUN, program)[0])
        ours_median = statistics.median(ours)
        readelf_median = statistics.median(readelf)
        pyelftools_median = statistics.median(pyelftools)
        print("program: %.1f MB, %d DWARF sections, %d parts of %d functions"
              % (size / 1e6, debug, PARTS, FUNCTIONS))
        print("ProgramFileInfo answers: %s" % " ".join(answer))
        print("medians of %d runs:" % RUNS)
        print("  ProgramFileInfo (cold manager)  %9.3f ms" % (ours_median * 1e3))
        print("  readelf -h -S -l -W             %9.3f ms" % (readelf_median * 1e3))
        print("  pyelftools header/sections/segs %9.3f ms" % (pyelftools_median * 1e3))
        ratio = ours_median / readelf_median
        print("ours / readelf     %6.2f  %s" % (ratio, "ok" if ratio <= GOAL else
                                                "above the goal of %.0fx" % GOAL))
        print("ours / pyelftools  %6.2f" % (ours_median / pyelftools_median))
        print("goal: ProgramFileInfo at most %.0fx readelf's time" % GOAL)
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
