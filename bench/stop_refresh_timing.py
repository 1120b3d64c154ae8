"""What the benchmarks that time a kernel awareness's refresh after a stop through XQ beside
gdb-multiarch on qemu-mips -g share: gdb's timing loop around the benchmark's walk, XQ's timed
calls after new stops, the null exchange and the printed figures (host = XQ - exchanges x null,
what XQ spends beside its exchanges, against gdb's time)."""
import collections
import os
import statistics
import subprocess
import time

from program_environment import program_environment

HERE = os.path.dirname(os.path.abspath(__file__))
INQUIRIES = 200

# gdb's side, around the benchmark's walk(): qemu started with a gdb stub, continued to the stop,
# one walk whose answer the benchmark checks (CHECKED), then each call flushes gdb's caches and
# walks again; the best round's time per call.
GDB_START = r'''
import sys
import time
sys.path.insert(0, DWARF_FIXTURES)
import gdb_qemu_session
emulator = gdb_qemu_session.start(QEMU, PROGRAM)
gdb.execute("break STOP")
gdb.execute("continue")
'''
GDB_TIMING = r'''
print("ANSWER %d" % CHECKED(walk()))
best = None
for _ in range(ROUNDS):
    start = time.perf_counter()
    for _ in range(CALLS):
        gdb.execute("maintenance flush register-cache", to_string=True)
        walk()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("PERCALL %.9f" % (best / CALLS))
emulator.kill()
'''


def gdb_per_call(folder, gdb, qemu, program, stop, walk, checked, expected, rounds, calls,
                 replacements=()):
    """gdb's best time per flushed walk (the source of walk() and of checked(texts), with the
    replacements made in it), on a fresh qemu -g; fails unless checked gives expected."""
    script = os.path.join(folder, "loop.py")
    dwarf_fixtures = os.path.join(HERE, os.pardir, "testing", "dwarf_fixtures")
    text = (GDB_START + walk + GDB_TIMING).replace("CHECKED", checked)
    for old, new in tuple(replacements) + (
            ("ROUNDS", str(rounds)), ("CALLS", str(calls)), ("DWARF_FIXTURES",
                                                             repr(dwarf_fixtures)),
            ("QEMU", repr(qemu)), ("PROGRAM", repr(program)), ("STOP", stop)):
        text = text.replace(old, new)
    with open(script, "w") as out:
        out.write(text)
    output = subprocess.run([gdb, "-nx", "-batch", "-x", script], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, env=program_environment(),
                            timeout=600).stdout
    fields = {f[0]: f[1] for f in (line.split() for line in output.splitlines())
              if len(f) == 2 and f[0] in ("ANSWER", "PERCALL")}
    if fields.get("ANSWER") != str(expected) or "PERCALL" not in fields:
        raise SystemExit("gdb's walk did not give %d:\n%s" % (expected, output))
    return float(fields["PERCALL"])


def best_per_call(rounds, calls, new_stop, timed, check):
    """XQ's best round's time per call of timed(), each call after new_stop() (not timed), each
    answer passed to check."""
    best = None
    for _ in range(rounds):
        elapsed = 0.0
        for _ in range(calls):
            new_stop()
            start = time.perf_counter()
            answer = timed()
            elapsed += time.perf_counter() - start
            check(answer)
        best = elapsed if best is None else min(best, elapsed)
    return best / calls


def null_exchange(xq):
    """The median time of the null exchange through XQ: IsRunning, one status inquiry."""
    inquiries = []
    for _ in range(INQUIRIES):
        start = time.perf_counter()
        xq.IsRunning()
        inquiries.append(time.perf_counter() - start)
    return statistics.median(inquiries)


def print_figures(xq_time, exchanges, least, reason, null, gdb):
    """Prints XQ's time and exchanges (by kind) beside their floor, the host's share and gdb's
    time; answers whether the host's share is at most gdb's time. null is the null exchange's
    time, or a map of exchange kind to the null time of that kind, the "inquiry" entry standing
    for the kinds it has none of."""
    nulls = null if isinstance(null, dict) else {"inquiry": null}
    counts = collections.Counter(exchanges)
    count = sum(counts.values())
    kinds = sorted(counts.items())
    spent = sum(number * nulls.get(kind, nulls["inquiry"]) for kind, number in kinds)
    host = xq_time - spent
    print("XQ %.2f ms, %d exchanges (%s); floor %d (%s)"
          % (xq_time * 1e3, count, " ".join("%s %d" % kind for kind in kinds), least, reason))
    print("null exchange %s; host = XQ - exchanges x null = %.2f - %.2f = %.2f ms"
          % (", ".join("%s %.1f us" % (kind, value * 1e6) for kind, value in sorted(nulls.items())),
             xq_time * 1e3, spent * 1e3, host * 1e3))
    print("gdb %.2f ms; XQ/gdb %.2f, host/gdb %.2f (goal: host at most gdb's time)"
          % (gdb * 1e3, xq_time / gdb, host / gdb))
    return host <= gdb
