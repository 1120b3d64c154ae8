"""The second part of bench/mips_trace_read_bench.py, which runs it after the trace buffer read:
the FreeRTOS task list after a stop from python3 through XQ, on XQ-sim serving the simulated
board's MIPS32 core running the FreeRTOS-shaped program (testing/freertos_fixture, PIC32MZ frame,
big-endian) with the FreeRTOS awareness on, beside gdb-multiarch printing the same tasks on
qemu-mips -g running the program's Linux build, in one run.

XQ          each call follows a new stop: the core runs on to freertos_stop again (not timed;
            Control loop and Logger take turns, so the lists keep their shape; the stop is seen
            through a second client, an XQtiny, so that XQ asks nothing meanwhile), then the
            timed part: GetThreadStatus, XQ's first status question after the stop, at which the
            awareness refreshes the task list (the current task, every list it walks, each
            task's name) once a stop.
gdb         gdb-multiarch connected to qemu-mips -g running the Linux build, stopped at
            freertos_stop; each call flushes gdb's caches (`maintenance flush register-cache`)
            and prints the same: the current task, each walked list's count and owners, and each
            owner's name.
null        the null exchange through XQ: IsRunning, one status inquiry per call (the median).

For XQ also the probe exchanges of one call, as the client's transaction log records them, in
all and by kind, beside the floor the awareness allows (computed from the program's symbols:
see floor()); host = XQ - exchanges x null, what XQ spends beside its exchanges. Goal: host at
most gdb's time. Each figure is the best of ROUNDS rounds (3) of CALLS calls (5). main()
prints the figures and answers 0 when the goal is met.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

from probe_exchanges import counted  # noqa: E402
import XQscript  # noqa: E402
from xq_sim_fixture import build_directory, core_address, halts, on_halted_board  # noqa: E402

sys.path.insert(0, os.path.join(build_directory(), "testing", "freertos_fixture"))
import freertos_fixture_paths  # noqa: E402
import stop_refresh_timing  # noqa: E402

FIXTURE = "freertos_pic32mz_be"
FREERTOS_KIND = 6
TASKS = 4
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CALLS = int(os.environ.get("BENCH_CALLS", "5"))
# The thread's memory cache reads target memory in blocks of this many bytes.
CACHE_BLOCK = 32
# The kernel data a refresh evaluates: the current task, the lists it walks (the delayed lists
# through their pointers) and the control blocks, which hold the list items and the names.
KERNEL_DATA = ["pxCurrentTCB", "pxReadyTasksLists", "xPendingReadyList", "pxDelayedTaskList",
               "pxOverflowDelayedTaskList", "xDelayedTaskList1", "xDelayedTaskList2",
               "xSuspendedTaskList", "xTaskBlocks"]
WALKED = ["pxReadyTasksLists[%d]" % i for i in range(5)] + [
    "xPendingReadyList", "*pxDelayedTaskList", "*pxOverflowDelayedTaskList",
    "xSuspendedTaskList"]

# gdb's walk: the current task's name, then each walked list's count and its owners' names.
GDB_WALK = r'''
def walk():
    texts = [gdb.execute("print pxCurrentTCB->pcTaskName", to_string=True)]
    for list_text in WALKED:
        count = int(gdb.parse_and_eval("(%s).uxNumberOfItems" % list_text))
        texts.append(str(count))
        end = int(gdb.parse_and_eval("&(%s).xListEnd" % list_text))
        item = int(gdb.parse_and_eval("(%s).xListEnd.pxNext" % list_text))
        while item != end and count > 0:
            owner = "((TCB_t *) ((struct xLIST_ITEM *) %d)->pvOwner)" % item
            texts.append(gdb.execute("print %s->pcTaskName" % owner, to_string=True))
            item = int(gdb.parse_and_eval("((struct xLIST_ITEM *) %d)->pxNext" % item))
            count -= 1
    return texts
def names(texts):
    return sum(1 for text in texts if "=" in text)
'''


def gdb_per_call(folder, linux):
    """gdb's best time per flushed printing of the task lists, on a fresh qemu-mips -g."""
    # The current task, then every task from its list (the running one stays in its ready list).
    return stop_refresh_timing.gdb_per_call(
        folder, freertos_fixture_paths.GDB, freertos_fixture_paths.QEMU["be"], linux,
        "freertos_stop", GDB_WALK, "names", TASKS + 1, ROUNDS, CALLS,
        (("WALKED", repr(WALKED)),))


def floor(elf):
    """The fewest probe exchanges a refresh after a stop can make, and why: the status inquiry
    that finds the stop; the kernel data, which the run may have changed, through the memory
    cache, which reads it in blocks (one read can take a run of adjacent blocks, so the floor
    counts the runs); and each waiting task's saved frame, one read each, for its registers."""
    listed = subprocess.run([freertos_fixture_paths.NM, "-S", elf], stdout=subprocess.PIPE,
                            check=True, text=True).stdout
    sized = {f[3]: (int(f[0], 16), int(f[1], 16)) for f in (line.split()
                                                            for line in listed.splitlines())
             if len(f) == 4}
    missing = [name for name in KERNEL_DATA if name not in sized]
    if missing:
        raise SystemExit("the program has no %s" % ", ".join(missing))
    blocks = set()
    for name in KERNEL_DATA:
        address, size = sized[name]
        blocks.update(range(address // CACHE_BLOCK, (address + size - 1) // CACHE_BLOCK + 1))
    ordered = sorted(blocks)
    runs = 1 + sum(1 for a, b in zip(ordered, ordered[1:]) if b != a + 1)
    frames = TASKS - 1
    return 1 + runs + frames, (
        "1 inquiry, %d reads of kernel data (%d cache blocks of %d bytes in %d runs of adjacent "
        "blocks), %d frames" % (runs, len(ordered), CACHE_BLOCK, runs, frames))


def task_list(xq):
    """The timed part: the task list of the core, refreshed by the first status question after
    the stop (the awareness reads the kernel's lists once a stop, at that question)."""
    status = xq.GetThreadStatus()
    return sorted(status[5])


def new_stop(xq, watcher):
    """Runs the core on to freertos_stop, the stop seen by a second client (watcher, an XQtiny
    of the same probe), so that XQ's first status question after it is the timed one."""
    xq.Run()
    deadline = time.monotonic() + 60
    while watcher.GetState()[0] == "running":
        if time.monotonic() > deadline:
            raise SystemExit("the core did not stop at freertos_stop again")
        time.sleep(0.001)


def measure(xq, identifier, elf, start):
    xq.LoadProgramFileEx(elf, False, 0x3)
    core = xq.GetCurrentTarget()
    xq.WriteRegister("pc", core_address(start))
    xq.CreateBreakpoint(0, "freertos_stop")
    xq.Run()
    if not halts(xq, 120):
        raise SystemExit("no stop at freertos_stop")
    if xq.SetOSFeature(core, FREERTOS_KIND, 0, 1) != 0 or xq.GetOSInfo()[0] != FREERTOS_KIND:
        raise SystemExit("the FreeRTOS awareness did not come on")
    first = task_list(xq)
    if len(first) != TASKS:
        raise SystemExit("XQ found %d tasks" % len(first))
    watcher = XQscript.XQtiny(identifier)
    new_stop(xq, watcher)
    exchanges = counted(xq, identifier, lambda: task_list(xq))

    def same(again):
        if again != first:
            raise SystemExit("the task list changed between stops")
    best = stop_refresh_timing.best_per_call(ROUNDS, CALLS, lambda: new_stop(xq, watcher),
                                             lambda: task_list(xq), same)
    return best, exchanges, stop_refresh_timing.null_exchange(xq)


def main():
    _, _, _, profile, _, elf, linux = next(row for row in freertos_fixture_paths.FIXTURES
                                           if row[0] == FIXTURE)
    listed = subprocess.run([freertos_fixture_paths.NM, elf], stdout=subprocess.PIPE,
                            check=True, text=True).stdout
    start = next(int(f[0], 16) for f in (line.split() for line in listed.splitlines())
                 if len(f) == 3 and f[2] == "_start")
    least, reason = floor(elf)
    xq_time, exchanges, null = on_halted_board(
        "big", "mips32", elf, lambda xq, identifier: measure(xq, identifier, elf, start),
        tap_items=("profile=" + profile,))
    with tempfile.TemporaryDirectory() as folder:
        gdb = gdb_per_call(folder, linux)
    print("%s at freertos_stop: the task list (%d tasks) refreshed after a stop"
          % (FIXTURE, TASKS))
    met = stop_refresh_timing.print_figures(xq_time, exchanges, least, reason, null, gdb)
    print("XQ's exchanges in order: %s%s" % (" ".join(exchanges), "" if len(exchanges) >= least
                                              else " (below the floor: kernel data not read "
                                              "again)"))
    return 0 if met else 1
