"""A full backtrace of an ARM thread from python3 through XQ beside gdb-multiarch's `bt` on
qemu-arm -g at the same state, in one run.

The program (APCS frames, -O0) recurses DEPTH times before it calls the deepest function, where
gdb, connected to qemu-arm -g, stops at a breakpoint. gdb reads the registers, the stack and the
code of the functions there, and times `bt` CALLS times, each after `maintenance flush
register-cache` drops its register and frame caches. The same state goes into the ARM7 thread of
a demonstration probe; each XQ call writes r0 back (which drops the unwound frames, as any change
of the core's state does) and asks FrameAllDetails, the whole call stack in one script call.
First XQ's frames must be gdb's, by function. Each side's figure is its best and median time per
call; the ratio is of the medians. The goal is at most gdb's time. Not a test.

Run by hand against a tree built with the deliverables:
  cmake --build build/<tree> --target _XQscript
  PYTHONPATH=build/<tree>/python /usr/bin/python3 bench/arm_backtrace_bench.py
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
from xq_arm_unwind_test import PROBE, SYMBOLS_ONLY, build, place_state, snapshot  # noqa: E402

GOAL = 1.0
DEPTH = 24
CALLS = 50
STACK_BYTES = 2048
SOURCE = """
volatile int sink;
__attribute__((noinline)) int leaf(int a, int b) { sink = a * b; return sink + 1; }
__attribute__((noinline)) int down(int n) {
    int r = n == 0 ? leaf(n, n + 2) : down(n - 1);
    sink = r;
    return r + 1;
}
int main(void) { return down(%d) & 0x7f; }
""" % DEPTH


def figures(seconds):
    return min(seconds), statistics.median(seconds)


def main():
    with tempfile.TemporaryDirectory() as directory:
        program = build(directory, "O0", SOURCE, "recursion")
        state = snapshot(program, STACK_BYTES, CALLS)
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        xq.AddTarget(PROBE)
        try:
            place_state(xq, state)
            xq.LoadProgramFileEx(program, False, SYMBOLS_ONLY)
            names = [entry[1] for entry in xq.FrameAllDetails()]
            expected = [name for name, _, _ in state["frames"]]
            if names != expected:
                raise SystemExit("XQ's frames %s are not gdb's %s" % (names, expected))
            r0 = state["registers"]["r0"]
            seconds = []
            for _ in range(CALLS):
                started = time.perf_counter()
                xq.WriteRegister("R0", r0)
                xq.FrameAllDetails()
                seconds.append(time.perf_counter() - started)
        finally:
            xq.Disconnect()
            xq.RemoveTarget(PROBE)
    xq_best, xq_median = figures(seconds)
    gdb_best, gdb_median = figures(state["bt_seconds"])
    print("full backtrace of %d frames, %d calls each" % (len(expected), CALLS))
    print("  XQ FrameAllDetails  best %8.3f ms  median %8.3f ms" % (xq_best * 1e3,
                                                                   xq_median * 1e3))
    print("  gdb bt              best %8.3f ms  median %8.3f ms" % (gdb_best * 1e3,
                                                                   gdb_median * 1e3))
    ratio = xq_median / gdb_median
    print("  XQ / gdb %.2f (goal at most %.1f): %s" % (ratio, GOAL,
                                                       "met" if ratio <= GOAL else "not met"))


if __name__ == "__main__":
    main()
