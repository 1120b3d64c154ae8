"""Hits per second of a conditional breakpoint whose condition is false, through XQ-sim on the
simulated board from python3, beside the same breakpoint without a condition and beside
gdb-multiarch's `break ... if` on qemu-mips -g, in one run.

The program is the breakpoint fixture (testing/breakpoint_fixtures: main calls bp_pass(i) for
i = 1, 2, 3 ...); the breakpoint sits at the marked line of bp_pass, which every pass reaches
once. Each side runs from the program's entry to the stop on pass HITS (2000) in two ways:
  condition    the condition `i == HITS`, false on the passes before: each of those hits is
               evaluated and the core resumed without stopping;
  no condition the same breakpoint counting hits without a condition (XQ: hit count condition 2
               with trigger HITS; gdb: `ignore` HITS - 1), resumed alike without stopping.
A figure is HITS over the time from the run to the stop, the best of ROUNDS rounds (3). The
ratio condition / no condition of time per hit is the cost the condition adds. Goal: XQ's ratio
at most 1.10 (the condition adds at most 10% to a hit without one); gdb's ratio is reported
beside it. Not a test.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board breakpoint_fixtures_build
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/conditional_breakpoint_bench.py
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

from program_environment import program_environment  # noqa: E402
import xq_breakpoint_condition_board_test as board_test  # noqa: E402

HITS = int(os.environ.get("BENCH_HITS", "2000"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
GOAL = 1.10
ORDER = "be"

GDB_RUN = r'''
import time
gdb.execute("break LOCATION")
if CONDITION:
    gdb.execute("condition 1 i == HITS")
else:
    gdb.execute("ignore 1 %d" % (HITS - 1))
start = time.perf_counter()
gdb.execute("continue")
elapsed = time.perf_counter() - start
print("PASS %s" % gdb.parse_and_eval("i"))
print("SECONDS %.9f" % elapsed)
'''


def gdb_seconds(folder, condition):
    """gdb's time from `continue` to the stop on pass HITS, on a fresh qemu-mips -g."""
    linux = board_test.breakpoint_fixture_paths.PROGRAMS[ORDER][1]
    script = os.path.join(folder, "run.py")
    with open(script, "w") as out:
        out.write(GDB_RUN.replace("LOCATION", board_test.LOCATION).replace("HITS", str(HITS))
                  .replace("CONDITION", str(condition)))
    port = board_test.free_port()
    qemu = subprocess.Popen(["qemu-mips", "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        output = subprocess.run(
            ["gdb-multiarch", "-nx", "-batch", "-ex", "set confirm off", "-ex", "file " + linux,
             "-ex", "target remote 127.0.0.1:%d" % port, "-ex", "source " + script, "-ex",
             "kill"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=program_environment(), timeout=600).stdout
    finally:
        qemu.kill()
        qemu.wait()
    passes = [line.split()[1] for line in output.splitlines() if line.startswith("PASS ")]
    seconds = [float(line.split()[1]) for line in output.splitlines()
               if line.startswith("SECONDS ")]
    if passes != [str(HITS)] or len(seconds) != 1:
        raise SystemExit("gdb did not stop on pass %d:\n%s" % (HITS, output))
    return seconds[0]


def xq_seconds(xq, symbols, condition):
    """XQ's time from Run to the stop on pass HITS, the program run again from its entry."""
    board_test.restart(xq, symbols)
    made = xq.CreateBreakpoint(board_test.SOFTWARE, board_test.LOCATION)
    if condition:
        xq.SetBreakpointConditionEx(made, 1, "i == %d" % HITS, 1, 0)
    else:
        xq.SetBreakpointConditionEx(made, 2, "", HITS, 0)
    start = time.perf_counter()
    xq.Run()
    while xq.IsRunning():
        pass
    elapsed = time.perf_counter() - start
    passes = xq.EvaluateSymbol("i")
    if passes != HITS:
        raise SystemExit("XQ stopped on pass %s, not %d" % (passes, HITS))
    return elapsed


def best(measure):
    return min(measure() for _ in range(ROUNDS))


def main():
    figures = {}
    with board_test.fixture_on_board(ORDER) as (xq, symbols):
        for condition in (False, True):
            figures[("XQ", condition)] = best(lambda: xq_seconds(xq, symbols, condition))
    with tempfile.TemporaryDirectory() as folder:
        for condition in (False, True):
            figures[("gdb", condition)] = best(lambda: gdb_seconds(folder, condition))

    print("Breakpoint hits per second to the stop on pass %d (best of %d rounds)" % (HITS, ROUNDS))
    print("%-28s %14s %14s %8s" % ("", "no condition", "condition", "ratio"))
    ratios = {}
    for side, label in (("XQ", "XQ-sim on the board"), ("gdb", "gdb on qemu-mips -g")):
        plain, conditional = figures[(side, False)], figures[(side, True)]
        ratios[side] = conditional / plain
        print("%-28s %14.0f %14.0f %8.3f" % (label, HITS / plain, HITS / conditional,
                                             ratios[side]))
    print("XQ's condition adds %.1f%% to a hit (goal at most %.0f%%: %s); gdb's adds %.1f%%"
          % ((ratios["XQ"] - 1) * 100, (GOAL - 1) * 100,
             "met" if ratios["XQ"] <= GOAL else "not met", (ratios["gdb"] - 1) * 100))


if __name__ == "__main__":
    main()
