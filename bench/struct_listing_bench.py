"""The listing of a structure of sixteen members (the expression fixture's g_sixteen) member by
member with XQ.FrameEvaluateSymbol and the flags 0x22 from python3, on XQ-sim serving the
simulated board running the fixture, beside gdb-multiarch's `print g_sixteen` on qemu-mips -g
running the fixture's Linux build, in one run.

XQ          XQ-sim serving the simulated board running the fixture (big-endian, DWARF 4, -O0),
            stopped by a file:line breakpoint at the stop line with its symbols loaded, the
            core halted there (frame 0 is the halted thread's innermost frame); each call is one
            FrameEvaluateSymbol of the structure at frame 0, its members, the array member's
            elements and the pointer member's target each evaluated from its own text. The same
            listing read from the running core (the option 0x2; the structure is never written)
            is shown beside it.
gdb         gdb-multiarch connected to qemu-mips -g running the Linux build, stopped at the same
            line; each call is one `print g_sixteen` (gdb.execute to a string).

Each side's figure is its time per call, the best of ROUNDS rounds (3) of CALLS calls (20); XQ's
time for one member alone and for the structure unlisted are shown beside it, and for each of
XQ's calls the exchanges with the probe that the client's transaction log records and the board
round trips that XQ-sim's verbose log sums for them, and the processor time the client (python3
with the module's threads) takes per call: what the time goes to. Goal: XQ at most twice gdb's
time. Not a test.

The members are read once per halt where the board description calls the memory cacheable (the
thread's "Stop" cache keeps only such memory; memory it does not call cacheable, such as the
plain board's with all memory enabled, is read afresh by every call, as it may be a device's).
The listing is therefore timed twice: on the plain board, and on a second board whose RAM a
board description calls cacheable, where a second listing at the same halt only asks the
core's status.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board expr_fixtures_build
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/struct_listing_bench.py
"""
import collections
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402,F401
from probe_exchanges import counted  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_breakpoint_condition_board_test import free_port  # noqa: E402
from xq_program_load_board_test import CACHEABLE_RAM  # noqa: E402
from xq_sim_fixture import elf_symbols  # noqa: E402
import xq_expression_table_board_test as board_test  # noqa: E402

FIXTURE = "expr_fixture_be_dwarf4_O0"
STRUCTURE = "g_sixteen"
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CALLS = int(os.environ.get("BENCH_CALLS", "20"))
GOAL = 2.0
LISTED = 0x22
READ_WHILE_RUNNING = 0x2

GDB_LOOP = r'''
import time
print("TEXT " + gdb.execute("print STRUCTURE", to_string=True).replace("\n", " "))
best = None
for _ in range(ROUNDS):
    start = time.perf_counter()
    for _ in range(CALLS):
        gdb.execute("print STRUCTURE", to_string=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("PERCALL %.9f" % (best / CALLS))
'''


def gdb_at_stop(folder, linux, line, loop):
    """What gdb-multiarch prints running the loop (the text of a gdb Python script) on
    qemu-mips -g running the fixture's Linux build, stopped at the line of the fixture's source
    by a breakpoint (the board's stop), live: a fresh qemu for each call."""
    script = os.path.join(folder, "loop.py")
    with open(script, "w") as out:
        out.write('gdb.execute("break expr_fixture.c:%d")\ngdb.execute("continue")\n' % line)
        out.write(loop)
    port = free_port()
    qemu = subprocess.Popen(["qemu-mips", "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        return subprocess.run(
            ["gdb-multiarch", "-nx", "-batch", "-ex", "set confirm off", "-ex", "file " + linux,
             "-ex", "target remote 127.0.0.1:%d" % port, "-ex", "source " + script, "-ex",
             "kill"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=program_environment(), timeout=600).stdout
    finally:
        qemu.kill()
        qemu.wait()


def gdb_per_call(folder, linux, line):
    """gdb's best time per `print` of the structure, on a fresh qemu-mips -g."""
    output = gdb_at_stop(folder, linux, line, GDB_LOOP.replace("STRUCTURE", STRUCTURE)
                         .replace("ROUNDS", str(ROUNDS)).replace("CALLS", str(CALLS)))
    texts = [line[5:] for line in output.splitlines() if line.startswith("TEXT ")]
    per_call = [float(line.split()[1]) for line in output.splitlines()
                if line.startswith("PERCALL ")]
    if not texts or not per_call:
        raise SystemExit("gdb did not print %s:\n%s" % (STRUCTURE, output))
    return texts[0], per_call[0]


ROUND_TRIPS_TOTAL = re.compile(r"round trips:\d+ total:(\d+)")


def board_round_trips(tiny):
    sums = ROUND_TRIPS_TOTAL.findall(tiny.GetDiagnosticFile("XQ Verbose Log"))
    return int(sums[-1]) if sums else 0


def processor_seconds():
    """The processor time this process (the client, all its threads) has taken so far."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def xq_per_call(xq, text=STRUCTURE, flags=LISTED, options=0, board=None):
    """XQ's best time per FrameEvaluateSymbol of the text at frame 0 (by default the structure's
    listing) under the options, its display text, the probe exchanges and board round trips of
    one call, and the client's processor time per call (over all the rounds)."""
    shown = xq.FrameEvaluateSymbol(0, text, flags, 0, options)[2]
    # The exchanges are counted between two writes of XQ's own log level, which end the round
    # trips' log lines: those are read first, from the running sum that a call at level 5 has
    # started.
    board.tiny.WriteXQSetting("log level", 5)
    xq.FrameEvaluateSymbol(0, text, flags, 0, options)
    before = board_round_trips(board.tiny)
    xq.FrameEvaluateSymbol(0, text, flags, 0, options)
    round_trips = board_round_trips(board.tiny) - before
    exchanges = collections.Counter(counted(
        xq, board.identifier, lambda: xq.FrameEvaluateSymbol(0, text, flags, 0, options)))
    best = None
    processor = processor_seconds()
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(CALLS):
            xq.FrameEvaluateSymbol(0, text, flags, 0, options)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    processor = (processor_seconds() - processor) / (ROUNDS * CALLS)
    return shown, best / CALLS, exchanges, round_trips, processor


def main():
    name, order, _, _, elf, linux = next(row for row in board_test.expr_fixture_paths.FIXTURES
                                         if row[0] == FIXTURE)
    line = board_test.marker_line("stop")
    helper = board_test.XQExpressionTableBoardTest(
        "test_every_fixture_matches_gdb_on_the_boards_core")
    helper.setUp()
    results = {}

    def measure(xq):
        helper.stop_in_the_fixture(xq, elf, elf_symbols(elf))
        board = helper.board
        # A second client of the probe sets XQ-sim's log level to 5, at which it logs the board
        # round trips of every host command.
        board.tiny = XQscript.XQtiny(board.identifier)
        results["xq"] = xq_per_call(xq, board=board)
        # One member alone, and the structure not listed (no member is read): what the
        # listing's parts cost.
        results["member"] = xq_per_call(xq, STRUCTURE + ".i", 0, board=board)
        results["unlisted"] = xq_per_call(xq, STRUCTURE, 0, board=board)
        xq.Run()
        try:
            results["running"] = xq_per_call(xq, options=READ_WHILE_RUNNING, board=board)
        finally:
            xq.Stop()

    def measure_cached(xq):
        helper.stop_in_the_fixture(xq, elf, elf_symbols(elf))
        helper.board.tiny = XQscript.XQtiny(helper.board.identifier)
        results["cached"] = xq_per_call(xq, board=helper.board)

    try:
        helper.on_board(order, elf, measure)
        with tempfile.TemporaryDirectory() as folder:
            description = os.path.join(folder, "board_core.xml")
            with open(description, "w") as out:
                out.write(CACHEABLE_RAM)
            helper.on_board(order, elf, measure_cached, description)
            results["gdb"] = gdb_per_call(folder, linux, line)
    finally:
        helper.tearDown()
    (listing, xq_time, _, _, _), (printed, gdb_time) = results["xq"], results["gdb"]
    members = sum(1 for row in listing.split("\n") if re.match(r"^  \w+\s+: ", row))
    if members != 16:
        raise SystemExit("the listing has %d members, not 16:\n%s" % (members, listing))
    print("%s, %s: %d members listed" % (name, STRUCTURE, members))
    print(listing)
    print("gdb: %s" % printed)
    ratio = xq_time / gdb_time
    for key in ("running", "cached"):
        if results[key][0] != listing:
            raise SystemExit("the %s listing differs:\n%s" % (key, results[key][0]))
    print("XQ.FrameEvaluateSymbol (0x22), halted: %.1f us per call, gdb print: %.1f us per call, "
          "ratio %.2f (goal %.1f): %s" % (xq_time * 1e6, gdb_time * 1e6, ratio, GOAL,
                                          "met" if ratio <= GOAL else "missed"))
    print("  of which: one member (%s.i) %.1f us, the structure unlisted %.1f us per call"
          % (STRUCTURE, results["member"][1] * 1e6, results["unlisted"][1] * 1e6))
    cached = results["cached"][1] / gdb_time
    print("XQ.FrameEvaluateSymbol (0x22), halted, RAM described cacheable: %.1f us per call, "
          "ratio %.2f (goal %.1f): %s" % (results["cached"][1] * 1e6, cached, GOAL,
                                          "met" if cached <= GOAL else "missed"))
    print("  the same listing read from the running core: %.1f us per call, ratio %.2f"
          % (results["running"][1] * 1e6, results["running"][1] / gdb_time))
    for label, key in (("listing, halted", "xq"), ("listing, cacheable", "cached"),
                       ("one member", "member"), ("unlisted", "unlisted"),
                       ("listing, running", "running")):
        exchanges = results[key][2]
        kinds = ", ".join("%s %d" % kind for kind in sorted(exchanges.items()))
        print("  %-18s: %3d probe exchanges (%s), %4d board round trips, %6.1f us of the client's "
              "processor time per call" % (label, sum(exchanges.values()), kinds,
                                           results[key][3], results[key][4] * 1e6))


if __name__ == "__main__":
    main()
