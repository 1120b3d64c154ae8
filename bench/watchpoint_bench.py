"""Watchpoints on the board's demo_counter from python3 through XQ-sim, beside gdb-multiarch's
watchpoints on the same program built for Linux under qemu-mips -g, in one run: the time to set
one and the time from one hit to the next, and XQ's exchanges with the probe for each.

XQ          XQ-sim serving the simulated board (big-endian) running the demo program, its
            symbols loaded, the core halted in demo_tick. A set is one CreateBreakpointEx of a
            write watch of demo_counter on the core's data comparator (then cleared, outside the
            time); a hit is the way from one stop at a store to demo_counter to the next: the
            Step that carries out the store and a Run to the halt.
gdb         gdb-multiarch connected to qemu-mips -g running the Linux build, stopped in
            demo_tick. A set is one `watch *(unsigned *)&demo_counter` (then deleted); a hit is
            one `continue` to the next change. qemu's user-mode stub carries no watchpoints, so
            gdb watches by single-stepping: the peer a debugger of that program has.

Each figure is the best of ROUNDS rounds (3) of CALLS operations (20); XQ's figures are shown as
ratios to gdb's, with the probe exchanges of one set, one clear and one hit as the client's
transaction log records them (a hit's include the polls of the running core while it runs).
Also a set of a value watch (the store of one value) and of a counted code breakpoint (a pass
count), whose comparator programming costs the same exchanges. Not a test.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/watchpoint_bench.py
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "scripting", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "testing", "dwarf_fixtures"))

try:
    import gdb
except ImportError:
    gdb = None

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CALLS = int(os.environ.get("BENCH_CALLS", "20"))
WORD = "*(unsigned *)&demo_counter"


def best(operation):
    """The best time per call of ROUNDS rounds of CALLS calls of operation(), which answers the
    seconds of its own that do not count (0 or None for none)."""
    found = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        outside = 0.0
        for _ in range(CALLS):
            outside += operation() or 0.0
        elapsed = time.perf_counter() - start - outside
        found = elapsed if found is None else min(found, elapsed)
    return found / CALLS


def gdb_side():
    """Run by gdb-multiarch (this file is its script, qemu and program set before): the demo
    under qemu-mips -g stopped in demo_tick, then the times per watch set and per continue to
    the next hit, printed as one "TIMES <json>" line."""
    import gdb_qemu_session
    emulator = gdb_qemu_session.start(qemu, program)  # noqa: F821
    try:
        gdb.execute("set can-use-hw-watchpoints 0")
        gdb.execute("break demo_tick", to_string=True)
        gdb.execute("continue", to_string=True)
        gdb.execute("delete", to_string=True)

        def set_one():
            gdb.execute("watch " + WORD, to_string=True)
            start = time.perf_counter()
            gdb.execute("delete", to_string=True)
            return time.perf_counter() - start

        times = {"set": best(set_one)}
        gdb.execute("watch " + WORD, to_string=True)
        times["hit"] = best(lambda: gdb.execute("continue", to_string=True))
        print("TIMES " + json.dumps(times))
    finally:
        emulator.kill()


def gdb_times(linux):
    """gdb's best times per watch set and per continue to the next hit."""
    from xq_mips_watchpoints_board_test import gdb_output
    output = gdb_output(os.path.abspath(__file__), qemu="qemu-mips", program=linux)
    times = [json.loads(line[6:]) for line in output.splitlines() if line.startswith("TIMES ")]
    if not times:
        raise SystemExit("gdb did not report its times:\n%s" % output)
    return times[0]["set"], times[0]["hit"]


def xq_figures(xq, board, counter):
    """XQ's best times per set and per hit, and the exchanges of one set, clear and hit."""
    from breakpoint_descriptions import Description
    from probe_exchanges import counted
    from xq_mips_watchpoints_board_test import (BY_COMPARATOR, CODE, COUNTED, STORES, WATCH)
    from xq_sim_fixture import halts
    write_watch = Description(counter, type=WATCH, mechanism=BY_COMPARATOR, access_type=STORES,
                              access_size=4)
    value_watch = Description(counter, type=WATCH, mechanism=BY_COMPARATOR, access_type=STORES,
                              access_size=4, include_data_condition=True,
                              data_expression="0xFFFFFFFF")
    counted_code = Description("demo_tick", type=CODE, mechanism=BY_COMPARATOR,
                               breakpoint_condition=COUNTED, trigger=1000)
    # The units are made (and the comparators read) by the first request.
    xq.ClearBreakpoint(xq.CreateBreakpointEx(write_watch))
    exchanges = {}
    for name, description in (("write watch", write_watch), ("value watch", value_watch),
                              ("pass count", counted_code)):
        made = []
        exchanges["set, " + name] = counted(
            xq, board.identifier, lambda: made.append(xq.CreateBreakpointEx(description)))
        exchanges["clear, " + name] = counted(xq, board.identifier,
                                              lambda: xq.ClearBreakpoint(made[0]))

    def set_one():
        made = xq.CreateBreakpointEx(write_watch)
        start = time.perf_counter()
        xq.ClearBreakpoint(made)
        return time.perf_counter() - start

    set_time = best(set_one)
    made = xq.CreateBreakpointEx(write_watch)

    def hit():
        if not xq.Step() or not xq.Run() or not halts(xq):
            raise SystemExit("XQ did not stop at the next store")

    hit()
    exchanges["hit"] = counted(xq, board.identifier, hit)
    hit_time = best(hit)
    xq.ClearBreakpoint(made)
    return set_time, hit_time, exchanges


def main():
    import XQscript
    from xq_mips_watchpoints_board_test import HARDWARE, PROBE_KIND, connect
    from xq_sim_fixture import SimulatedBoard, demo_elf, elf_symbols, halts
    board = SimulatedBoard(endian="big", kind=PROBE_KIND)
    elf = demo_elf("big")
    symbols = elf_symbols(elf)
    with board:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            connect(xq, board)
            xq.LoadProgramFileEx(elf, False, 0x2)
            made = xq.CreateBreakpoint(HARDWARE, "demo_tick")
            xq.Run()
            if not halts(xq):
                raise SystemExit("XQ did not stop in demo_tick")
            xq.ClearBreakpoint(made)
            xq_set, xq_hit, exchanges = xq_figures(xq, board, symbols["demo_counter"][0])
        finally:
            xq.ClearAllBreakpoints()
            xq.Disconnect()
    gdb_set, gdb_hit = gdb_times(elf.replace(".elf", "_linux"))
    print("watch set:  XQ %.1f us, gdb %.1f us, ratio %.2f"
          % (xq_set * 1e6, gdb_set * 1e6, xq_set / gdb_set))
    print("watch hit:  XQ %.1f us, gdb %.1f us, ratio %.2f (step over the store and run to the "
          "next)" % (xq_hit * 1e6, gdb_hit * 1e6, xq_hit / gdb_hit))
    for name, names in exchanges.items():
        print("  %-18s: %3d probe exchanges %s" % (name, len(names), " ".join(names)
                                                    if len(names) <= 8 else ""))


if gdb is not None:
    gdb_side()
elif __name__ == "__main__":
    main()
