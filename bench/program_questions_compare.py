"""Every program question of the symbol and source layers beside its peer, on the same files in
one run, printed as one table: ours, theirs, the ratio ours / theirs, the goal of the ratio, and
the peak memory of both where the row measures it. Not a test.

Rows (each row's own benchmark says how it measures; this command runs them on the programs the
build generated and collects their figures):
  LookUpSymbol per call     XQ.LookUpSymbol over XQ-sim's board (bench/lookup_symbol_bench.py)
                            beside gdb-multiarch's Python `info symbol`, large symbol program
  source look-up DWARF 4/5  a fresh python3: load (LoadProgramFileEx 0x2) and SourceFileInfoAt
                            beside a whole gdb-multiarch `info line FILE:N` and `info line *ADDR`
                            (bench/source_lookup_bench.py), peak memory of both processes
  source look-up, N cores   the same for DWARF 5, both processes limited to N cores (taskset; XQ's
                            background work to N threads)
  name look-up first/later  StaticGlobalChoices beside gdb.lookup_global_symbol
  members first/later       TypeMembers beside gdb.lookup_type(...).fields()
                            (both bench/dwarf_name_lookup_bench.py, on the DWARF 5 program)
  ELF symbols read+index    build/<tree>/bench/elf_symbols_bench beside nm -n
  open + 100,000 FunctionAt the same program beside gdb-multiarch `info symbol`
  AddressToSymbol (C++)     build/<tree>/bench/address_to_symbol_bench beside gdb
  DWARF units               build/<tree>/bench/dwarf_read_bench's CDWARF::Process beside
                            llvm-dwarfdump-14 and gdb-multiarch -readnow
  expression, first eval    XQ.EvaluateExpression of each distinct text of the expression table
                            once, on the board stopped in the expression fixture, beside
                            gdb.parse_and_eval of each text once on a core of that stop

The programs are generated at build time into build/<tree>/bench/program_questions/ (the target
program_questions_programs: `program_questions_compare.py --generate DIR LARGE_SYMBOL_PROGRAM`,
BENCH_UNITS units of bench/dwarf_read_bench_program.py compiled -O2 -g with DWARF 4 and 5, and
the large symbol program with its look-up addresses).

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/program_questions_compare.py build/<tree> [build/<other tree>...]
The C++ benchmarks are taken from the first tree that has them.
BENCH_RUNS (3 here) and BENCH_ROUNDS choose the repeats of the rows' benchmarks.
--rows=NAME,... (lookup, source, cores, name, cxx, expression) runs only those rows; "cores"
repeats the DWARF 5 source look-up on 1, 2, 4 and all the machine's cores (taskset, both sides).
"""
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ.setdefault("BENCH_RUNS", "3")
sys.path.insert(0, os.path.join(HERE, os.pardir, "scripting", "tests", "python"))

LOOKUPS = 10000
UNITS_FILE = "units.txt"


def generate(directory, large_symbol_program):
    """Writes the programs of the table into the directory. Two builds of one tree at once write
    the same files there; the second waits for the first rather than compiling and linking over
    its half-written objects and programs."""
    import fcntl
    import source_lookup_bench
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, ".generating"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for version in (4, 5):
            source_lookup_bench.build(directory, version)
        subprocess.run([large_symbol_program, directory, str(LOOKUPS)], check=True)
        with open(os.path.join(directory, UNITS_FILE), "w") as out:
            out.write("%d\n" % source_lookup_bench.UNITS)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, question, ours, theirs, peer, goal, unit="s", memory=None):
        self.rows.append((question, ours, theirs, peer, goal, unit, memory))

    def note(self, question, text):
        self.rows.append((question, None, None, text, None, None, None))

    def print(self):
        print("%-34s %12s %12s %-26s %8s %6s  %s" % ("question", "ours", "theirs", "peer",
                                                    "ratio", "goal", "peak memory ours / theirs"))
        for question, ours, theirs, peer, goal, unit, memory in self.rows:
            if ours is None:
                print("%-34s %s" % (question, peer))
                continue
            scale, suffix = (1e6, " us") if unit == "us" else (1.0, " s")
            ratio = ours / theirs if theirs else float("inf")
            verdict = "met" if ratio <= goal else "missed"
            peak = "" if memory is None else "%.0f MB / %.0f MB" % (memory[0] / 1024,
                                                                    memory[1] / 1024)
            print("%-34s %12s %12s %-26s %8.3f %6.2f  %s %s" % (
                question, "%.4g%s" % (ours * scale, suffix), "%.4g%s" % (theirs * scale, suffix),
                peer, ratio, goal, peak, verdict))


def lookup_symbol_row(table, programs):
    import lookup_symbol_bench
    from xq_sim_fixture import SimulatedBoard
    program = os.path.join(programs, "large.elf")
    with open(os.path.join(programs, "addresses.txt")) as listing:
        addresses = [int(line, 16) for line in listing]
    with tempfile.TemporaryDirectory(prefix="program_questions-") as directory:
        gdb = lookup_symbol_bench.gdb_per_call(directory, program, addresses)
    board = SimulatedBoard(endian="big").start()
    try:
        ours, _ = lookup_symbol_bench.xq_per_call(board, program, addresses)
    finally:
        board.stop()
    table.add("LookUpSymbol per call", ours, gdb, "gdb info symbol", 0.5, "us")


def source_rows(table, programs):
    import statistics
    import source_lookup_bench
    for version in (4, 5):
        program = os.path.join(programs, "lines_v%d.elf" % version)
        file_name, line, address = source_lookup_bench.line_of(program)
        xq = [source_lookup_bench.xq_once(program, file_name, line, address)
              for _ in range(source_lookup_bench.RUNS)]
        gdb = [source_lookup_bench.gdb_once(program, file_name, line, address)
               for _ in range(source_lookup_bench.RUNS)]
        ours = statistics.median(x[0] + x[1] for x in xq)
        theirs = statistics.median(g[0] for g in gdb)
        table.add("source look-up, DWARF %d" % version, ours, theirs, "gdb info line", 0.5, "s",
                  (max(x[2] for x in xq), max(g[1] for g in gdb)))


def core_rows(table, programs):
    """The first source answer of the DWARF 5 program with 1, 2, 4 and all the machine's cores,
    both sides limited alike, with the peak memory of both."""
    import statistics
    import source_lookup_bench
    program = os.path.join(programs, "lines_v5.elf")
    file_name, line, address = source_lookup_bench.line_of(program)
    machine = os.cpu_count()
    for cores in [n for n in (1, 2, 4) if n < machine] + [None]:
        xq = [source_lookup_bench.xq_once(program, file_name, line, address, cores)
              for _ in range(source_lookup_bench.RUNS)]
        gdb = [source_lookup_bench.gdb_once(program, file_name, line, address, cores)
               for _ in range(source_lookup_bench.RUNS)]
        ours = statistics.median(x[0] + x[1] for x in xq)
        theirs = statistics.median(g[0] for g in gdb)
        table.add("source look-up, %s" % ("%d core%s" % (cores, "s" if cores > 1 else "")
                                          if cores else "all %d cores" % machine),
                  ours, theirs, "gdb info line", 1.0, "s",
                  (max(x[2] for x in xq), max(g[1] for g in gdb)))


def name_rows(table, programs):
    import statistics
    import dwarf_name_lookup_bench
    with open(os.path.join(programs, UNITS_FILE)) as units:
        middle = int(units.read()) // 2
    program = os.path.join(programs, "lines_v5.elf")
    name, structure = "u%d_global0" % middle, "struct u%d_s0" % middle
    runs = dwarf_name_lookup_bench.RUNS
    xq = [dwarf_name_lookup_bench.xq_once(program, name) for _ in range(runs)]
    gdb = [dwarf_name_lookup_bench.gdb_once(program, name, structure) for _ in range(runs)]
    labels = [("name look-up, first", "gdb lookup_global_symbol"),
              ("name look-up, later", "gdb lookup_global_symbol"),
              ("members of a structure, first", "gdb fields()"),
              ("members of a structure, later", "gdb fields()")]
    for index, (label, peer) in enumerate(labels):
        table.add(label, statistics.median(x[index] for x in xq),
                  statistics.median(g[index] for g in gdb), peer, 1.0, "us")


def figures(pattern, text):
    found = re.search(pattern, text)
    if found is None:
        raise RuntimeError("no figures like %r in:\n%s" % (pattern, text))
    return [float(f) for f in found.groups()]


# The C++ benchmarks of the table: program, then each row's question, the pattern of its two
# times (ours, theirs) in the program's output, the peer and the goal.
CXX_ROWS = [
    ("elf_symbols_bench", [
        ("reading and indexing ELF symbols", r"read and index: ([\d.]+) s, nm -n: ([\d.]+) s",
         "nm -n", 1.0),
        ("open + 100,000 FunctionAt",
         r"open and look up: ([\d.]+) s, gdb info symbol: ([\d.]+) s", "gdb info symbol", 0.1)]),
    ("address_to_symbol_bench", [
        ("AddressToSymbol from C++", r"AddressToSymbol: ([\d.]+) s, gdb info symbol: ([\d.]+) s",
         "gdb info symbol", 0.05)]),
    ("dwarf_read_bench", [
        ("every DWARF unit", r"CDWARF::Process: ([\d.]+) s(?s:.*)llvm-dwarfdump --debug-info "
         r"--debug-line: ([\d.]+) s", "llvm-dwarfdump-14", 0.5),
        ("every DWARF unit", r"CDWARF::Process: ([\d.]+) s(?s:.*)gdb-multiarch -readnow[^:]*: "
         r"([\d.]+) s", "gdb -readnow", 1.0)]),
]


def cxx_rows(table, trees):
    for program, rows in CXX_ROWS:
        paths = [os.path.join(tree, "bench", program) for tree in trees]
        path = next((p for p in paths if os.path.exists(p)), None)
        if path is None:
            table.note(rows[0][0], "%s is not built in %s" % (program, " or ".join(trees)))
            continue
        output = subprocess.run([path], check=True, stdout=subprocess.PIPE, text=True).stdout
        for question, pattern, peer, goal in rows:
            ours, theirs = figures(pattern, output)
            table.add(question, ours, theirs, peer, goal)


GDB_ONCE = r'''
import time
for text in [line.rstrip("\n") for line in open(TEXTS)]:
    start = time.perf_counter()
    try:
        gdb.parse_and_eval(text).fetch_lazy()
        print("OK %.9f %s" % (time.perf_counter() - start, text))
    except gdb.error:
        pass
'''


def expression_row(table):
    """Each distinct text once on either side; the texts both evaluate are summed."""
    from expression_bench_xq import REFUSED, fixture_on_board, gdb_output, stop_and_write_core
    _, order, elf, texts, helper = fixture_on_board()
    texts = list(dict.fromkeys(texts))
    times = {}

    def measure(xq):
        core = stop_and_write_core(helper, xq, elf)
        ours = {}
        for text in texts:
            start = time.perf_counter()
            value = str(xq.EvaluateExpression(text))
            elapsed = time.perf_counter() - start
            if not value.startswith(REFUSED):
                ours[text] = elapsed
        output = gdb_output(helper.folder, elf, core, texts, GDB_ONCE)
        theirs = {}
        for line in output.splitlines():
            if line.startswith("OK "):
                _, elapsed, text = line.split(" ", 2)
                theirs[text] = float(elapsed)
        both = [text for text in texts if text in ours and text in theirs]
        times["both"] = len(both)
        times["xq"] = sum(ours[t] for t in both) / len(both)
        times["gdb"] = sum(theirs[t] for t in both) / len(both)

    try:
        helper.on_board(order, elf, measure)
    finally:
        helper.tearDown()
    table.add("expression, first evaluation (%d)" % times["both"], times["xq"], times["gdb"],
              "gdb parse_and_eval", 0.5, "us")


# The rows by the name --rows takes, in the table's order; each is given the table, the generated
# programs and the trees.
ROWS = {
    "lookup": lambda table, programs, trees: lookup_symbol_row(table, programs),
    "source": lambda table, programs, trees: source_rows(table, programs),
    "cores": lambda table, programs, trees: core_rows(table, programs),
    "name": lambda table, programs, trees: name_rows(table, programs),
    "cxx": lambda table, programs, trees: cxx_rows(table, trees),
    "expression": lambda table, programs, trees: expression_row(table),
}


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--generate":
        generate(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    chosen = [a for a in sys.argv[1:] if a.startswith("--rows=")]
    rows = set(chosen[-1][len("--rows="):].split(",")) if chosen else set(ROWS)
    unknown = rows - set(ROWS)
    if unknown:
        sys.exit("no row named %s (rows: %s)" % (", ".join(sorted(unknown)), ", ".join(ROWS)))
    trees = [os.path.abspath(tree) for tree in sys.argv[1:] if not tree.startswith("--")]
    tree = trees[0]
    programs = os.path.join(tree, "bench", "program_questions")
    if not os.path.exists(os.path.join(programs, UNITS_FILE)):
        sys.exit("no generated programs in %s (build the target program_questions_programs)"
                 % programs)
    with open("/proc/loadavg") as load:
        print("load average at the start: %s" % " ".join(load.read().split()[:3]))
    table = Table()
    for name, row in ROWS.items():
        if name in rows:
            row(table, programs, trees)
    with open("/proc/loadavg") as load:
        print("load average at the end: %s" % " ".join(load.read().split()[:3]))
    table.print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
