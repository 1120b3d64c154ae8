"""XQ.EvaluateExpression per call from python3 over the texts of the expression table
(testing/expr_fixtures/expression_table.txt), on XQ-sim serving the simulated board stopped in
the expression fixture, beside gdb-multiarch's Python gdb.parse_and_eval (the value fetched) over
the same texts live, on qemu-mips -g running the fixture's Linux build (the same source) stopped
at the same line, in one run.

XQ          XQ-sim serving the simulated board running the fixture (big-endian, DWARF 4, -O0),
            stopped by a file:line breakpoint at the stop line, its symbols loaded (all outside
            the timed part); each call is one EvaluateExpression.
gdb         gdb-multiarch -batch on qemu-mips -g running the Linux build, stopped by a break at
            the same file:line, a Python loop over the texts (gdb's own caches as they are).
C++         with --cxx=<tree>/bench/expression_bench, that benchmark is run on the board's program
            and an ELF core of its RAM and registers at the stop (EvaluateExpression in the
            process, against gdb on the core).
Round trips with --round-trips: requests to XQ-sim per EvaluateExpression of a few texts (no
            identifier, globals, locals and parameters), counted as the process's socket sends
            by strace attached to it.

The board's stop (and the core of --cxx) are those of the expression table's board test
(scripting/tests/python/xq_expression_table_board_test.py). Only the texts that both XQ and gdb
evaluate are timed; each side's figure is its time per call, the best of ROUNDS rounds (3) over
the texts. Goal: XQ at most half of gdb's time per call (the goal of the evaluator's own
benchmark; a script call also crosses the script layer and XQ-sim's protocol). Not a test.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board expr_core_writer \\
      expr_fixtures_build expression_bench
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/expression_bench_xq.py [--cxx=build/<tree>/bench/expression_bench]
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402,F401
from program_environment import program_environment  # noqa: E402
from xq_sim_fixture import elf_symbols  # noqa: E402
import xq_expression_table_board_test as board_test  # noqa: E402
from struct_listing_bench import gdb_at_stop  # noqa: E402

FIXTURE = "expr_fixture_be_dwarf4_O0"
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
GOAL = 0.5
REFUSED = "Unable to evaluate expression"

GDB_LOOP = r'''
import time
texts = [line.rstrip("\n") for line in open(TEXTS)]
def once(text):
    try:
        gdb.parse_and_eval(text).fetch_lazy()
        return True
    except gdb.error:
        return False
good = [t for t in texts if once(t)]
for t in good:
    print("OK " + t)
if TIMED and good:
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for t in good:
            once(t)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("PERCALL %.9f" % (best / len(good)))
'''


def over_texts(folder, texts, loop):
    """The loop (a gdb Python script in which TEXTS names the file of the texts, one a line) over
    the texts, written to a file of the folder."""
    listing = os.path.join(folder, "texts.txt")
    with open(listing, "w") as out:
        out.write("".join(text + "\n" for text in texts))
    return loop.replace("TEXTS", repr(listing))


def gdb_output(folder, elf, core, texts, loop):
    """What gdb-multiarch prints running the loop over the texts on the program and its core."""
    script = os.path.join(folder, "loop.py")
    with open(script, "w") as out:
        out.write(over_texts(folder, texts, loop))
    return subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "file " + elf, "-ex",
                           "core-file " + core, "-x", script], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True,
                          env=program_environment()).stdout


def gdb_run(folder, linux, texts, timed):
    """The texts gdb evaluates live, on qemu-mips -g running the fixture's Linux build stopped
    at the board's stop line, and its best time per call over them when timed."""
    output = gdb_at_stop(folder, linux, board_test.marker_line("stop"), over_texts(
        folder, texts, GDB_LOOP.replace("TIMED", str(timed)).replace("ROUNDS", str(ROUNDS))))
    good = [line[3:] for line in output.splitlines() if line.startswith("OK ")]
    per_call = [float(line.split()[1]) for line in output.splitlines()
                if line.startswith("PERCALL ")]
    return good, (per_call[0] if per_call else None)


def xq_per_call(xq, texts):
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for text in texts:
            xq.EvaluateExpression(text)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best / len(texts)


# Texts whose requests are counted: none, one and three globals, locals and a parameter.
ROUND_TRIP_TEXTS = ["1 + 2", "sizeof(g_pair)", "g_int", "g_int + g_int + g_int", "doubled",
                    "count + doubled", "total - wide"]
ROUND_TRIP_CALLS = 20


def sends_per_call(xq, text):
    """Socket sends of this process per EvaluateExpression of the text, counted by strace."""
    counts = os.path.join(tempfile.gettempdir(), "expression_bench_sends.%d" % os.getpid())
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-c", "-e", "trace=sendto,sendmsg",
                               "-o", counts, "-p", str(os.getpid())])
    # strace reports nothing until it is attached; the calls start once it is.
    time.sleep(1.0)
    for _ in range(ROUND_TRIP_CALLS):
        xq.EvaluateExpression(text)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    sends = 0
    with open(counts) as lines:
        for line in lines:
            fields = line.split()
            if fields and fields[-1] in ("sendto", "sendmsg") and fields[3].isdigit():
                sends += int(fields[3])
    os.unlink(counts)
    return sends / ROUND_TRIP_CALLS


def fixture_programs():
    """The fixture's name, byte order, board program and Linux build (the same source)."""
    name, order, _, _, elf, linux = next(row for row in board_test.expr_fixture_paths.FIXTURES
                                         if row[0] == FIXTURE)
    return name, order, elf, linux


def fixture_on_board():
    """The fixture's name, byte order and program, the table's texts, and the board test set up
    to run it (its tearDown ends it)."""
    name, order, elf, _ = fixture_programs()
    texts = [row[1] for row in board_test.table_rows() if row[0] != "line"]
    helper = board_test.XQExpressionTableBoardTest(
        "test_every_fixture_matches_gdb_on_the_boards_core")
    helper.setUp()
    return name, order, elf, texts, helper


def stop_and_write_core(helper, xq, elf):
    """Stops the board at the fixture's stop line; answers the core file written there."""
    helper.stop_in_the_fixture(xq, elf, elf_symbols(elf))
    core, _, _ = helper.write_core(xq, elf)
    return core


def main():
    cxx = next((arg[6:] for arg in sys.argv[1:] if arg.startswith("--cxx=")), None)
    round_trips = "--round-trips" in sys.argv[1:]
    name, order, elf, texts, helper = fixture_on_board()
    results = {}

    linux = fixture_programs()[3]

    def measure(xq):
        helper.stop_in_the_fixture(xq, elf, elf_symbols(elf))
        gdb_good, _ = gdb_run(helper.folder, linux, texts, False)
        both = [text for text in gdb_good
                if not str(xq.EvaluateExpression(text)).startswith(REFUSED)]
        if not both:
            raise SystemExit("no text that both XQ and gdb evaluate")
        results["xq"] = xq_per_call(xq, both)
        _, results["gdb"] = gdb_run(helper.folder, linux, both, True)
        results["counts"] = (len(texts), len(gdb_good), len(both))
        if round_trips:
            results["sends"] = [(text, str(xq.EvaluateExpression(text)), sends_per_call(xq, text))
                                for text in ROUND_TRIP_TEXTS]
        if cxx:
            core, _, _ = helper.write_core(xq, elf)
            kept = os.path.join(tempfile.gettempdir(), "expression_bench_board.core")
            with open(core, "rb") as source, open(kept, "wb") as out:
                out.write(source.read())
            results["core"] = kept

    try:
        helper.on_board(order, elf, measure)
    finally:
        helper.tearDown()
    total, by_gdb, by_both = results["counts"]
    print("%s: %d texts, %d evaluated by gdb, %d by XQ and gdb" % (name, total, by_gdb, by_both))
    ratio = results["xq"] / results["gdb"]
    print("XQ.EvaluateExpression: %.1f us per call, gdb parse_and_eval: %.1f us per call, "
          "ratio %.3f (goal %.1f): %s" % (results["xq"] * 1e6, results["gdb"] * 1e6, ratio, GOAL,
                                          "met" if ratio <= GOAL else "missed"))
    for text, value, sends in results.get("sends", []):
        print("%-24s %5.1f requests per call (%s)" % (text, sends, value))
    if cxx:
        print("On the board's core, in the process:")
        sys.stdout.flush()
        try:
            subprocess.run([cxx, "--program=" + elf, "--core=" + results["core"]], check=True)
        finally:
            os.unlink(results["core"])


if __name__ == "__main__":
    main()
