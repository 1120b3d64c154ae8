"""A backtrace of N frames of the unwind fixture (testing/unwind_fixtures) from python3 through
XQ, on XQ-sim serving the simulated board's MIPS32 core, beside gdb-multiarch's `bt N` on
qemu-mips -g running the fixture's Linux build (the same code), in one run.

XQ          XQ-sim serving the simulated board running the fixture (big-endian o32, DWARF 4,
            -O2), stopped by a breakpoint at unwind_stop, inside the recursion of 131 frames; each
            call drops the unwound frames (a write of a register, as any change of the core's
            state does) and the memory they were read from (ResetInternalMemoryCaches), and asks
            FrameDetails of every level from 0 to N-1, each a script call of its own: each reads
            again from the board what the frames of the last call were unwound from, uses them
            when it reads the same, and unwinds the one frame more.
XQ again    the same with the memory kept: the frames are unwound again at the same stop from
            the call stack's blocks, as after any change of registers.
gdb         gdb-multiarch connected to qemu-mips -g running the Linux build, stopped at the same
            function; each call flushes gdb's register and frame caches (`maintenance flush
            register-cache`) and runs `bt N`.

XQ in one call  the whole call stack (the bound's 129 frames) in one script call,
            FrameAllDetails, fresh and again, beside gdb's `bt 129`.

Each side's figure is its time per call, the best of ROUNDS rounds (3) of CALLS calls (5), for N
in FRAMES (8, 32 and the call stack's bound, 129); for XQ also the probe exchanges that the
client's transaction log records for one call (what the time goes to), in all and by kind:
memory reads (the unwinder's code and stack reads), register reads and writes (the benchmark's own
write, then the unwinder's registers of frame 0), and status inquiries (a script call that sends
nothing else asks the core's state once, as another host may have changed it). The ratios are
XQ's times over gdb's. Not a test.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board unwind_fixtures_build
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/xq_backtrace_bench.py
"""
import collections
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

from probe_exchanges import counted  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_breakpoint_condition_board_test import free_port  # noqa: E402
from xq_sim_fixture import on_halted_board  # noqa: E402
from xq_backtrace_board_test import run_to_stop, unwind_fixture_paths  # noqa: E402

FIXTURE = "unwind_o32_be_dwarf4_O2"
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CALLS = int(os.environ.get("BENCH_CALLS", "5"))
FRAMES = [int(n) for n in os.environ.get("BENCH_FRAMES", "8,32,129").split(",")]
# The call stack's bound: frames 0 to 128. At the stop the recursion goes deeper, so the whole
# call stack (FrameAllDetails) is this many frames, beside gdb's `bt` of as many.
FRAME_LIMIT = 129

GDB_LOOP = r'''
import time
gdb.execute("break unwind_stop")
gdb.execute("continue")
for frames in FRAMES:
    text = gdb.execute("bt %d" % frames, to_string=True)
    print("LINES %d %d" % (frames, sum(1 for line in text.splitlines() if line.startswith("#"))))
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(CALLS):
            gdb.execute("maintenance flush register-cache", to_string=True)
            gdb.execute("bt %d" % frames, to_string=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("PERCALL %d %.9f" % (frames, best / CALLS))
'''


def gdb_per_call(folder, linux):
    """gdb's best time per flushed `bt N`, for each N, on a fresh qemu-mips -g."""
    script = os.path.join(folder, "loop.py")
    with open(script, "w") as out:
        out.write(GDB_LOOP.replace("FRAMES", repr(FRAMES)).replace("ROUNDS", str(ROUNDS))
                  .replace("CALLS", str(CALLS)))
    port = free_port()
    qemu = subprocess.Popen([unwind_fixture_paths.QEMU[("o32", "be")], "-g", str(port), linux],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=program_environment())
    try:
        output = subprocess.run(
            [unwind_fixture_paths.GDB, "-nx", "-batch", "-ex", "set confirm off", "-ex",
             "set pagination off", "-ex", "file " + linux, "-ex",
             "target remote 127.0.0.1:%d" % port, "-ex", "source " + script, "-ex", "kill"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=program_environment(), timeout=600).stdout
    finally:
        qemu.kill()
        qemu.wait()
    lines = {int(f[1]): int(f[2]) for f in (line.split() for line in output.splitlines())
             if f and f[0] == "LINES"}
    per_call = {int(f[1]): float(f[2]) for f in (line.split() for line in output.splitlines())
                if f and f[0] == "PERCALL"}
    if sorted(per_call) != sorted(FRAMES) or any(lines[n] != n for n in FRAMES):
        raise SystemExit("gdb gave no backtrace of %d frames:\n%s" % (max(FRAMES), output))
    return per_call


def xq_per_call(xq, identifier, frames, fresh):
    """XQ's best time per backtrace of the frames, its functions and the probe exchanges of one;
    fresh, everything is read from the board again. frames None: the whole call stack in one
    script call (FrameAllDetails), as gdb's `bt` is one command."""
    def backtrace():
        # A register written (with its own value) drops the unwound frames.
        xq.WriteRegister("r8", xq.ReadRegister("r8"))
        if fresh:
            xq.ResetInternalMemoryCaches()
        if frames is None:
            return [details[1] for details in xq.FrameAllDetails()]
        return [xq.FrameDetails(level)[1] for level in range(frames)]

    functions = backtrace()
    try:
        exchanges = collections.Counter(counted(xq, identifier, backtrace))
    except AssertionError:
        # The transaction log keeps a bounded tail: a long backtrace's exchanges overrun it.
        exchanges = None
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(CALLS):
            backtrace()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return functions, best / CALLS, exchanges


def main():
    _, _, _, _, _, elf, linux = next(row for row in unwind_fixture_paths.FIXTURES
                                     if row[0] == FIXTURE)
    def measure(xq, identifier):
        stopped = run_to_stop(xq, FIXTURE)
        if stopped:
            raise SystemExit(stopped)
        return {frames: [xq_per_call(xq, identifier, frames, fresh) for fresh in (True, False)]
                for frames in FRAMES + ([None] if FRAME_LIMIT in FRAMES else [])}

    results = on_halted_board("big", "mips32", elf, measure)
    with tempfile.TemporaryDirectory() as folder:
        gdb = gdb_per_call(folder, linux)
    print("%s: backtraces at unwind_stop, inside the recursion" % FIXTURE)
    for asked in sorted(results, key=lambda n: FRAME_LIMIT + 1 if n is None else n):
        frames = FRAME_LIMIT if asked is None else asked
        figures = []
        for functions, xq_time, exchanges in results[asked]:
            if len(functions) != frames or functions[0] != "unwind_stop":
                raise SystemExit("XQ's backtrace of %d frames: %s" % (frames, functions))
            counts = ("more probe exchanges than the log keeps" if exchanges is None else
                      "%d probe exchanges, %.1f a frame: %s"
                      % (sum(exchanges.values()), sum(exchanges.values()) / frames,
                         " ".join("%s %d" % kind for kind in sorted(exchanges.items()))))
            figures.append("%.2f ms (%s, ratio %.1f)"
                           % (xq_time * 1e3, counts, xq_time / gdb[frames]))
        print("%3d frames%s: gdb bt %.2f ms; XQ %s; XQ again %s"
              % (frames, " in one call" if asked is None else "", gdb[frames] * 1e3, figures[0],
                 figures[1]))


if __name__ == "__main__":
    main()
