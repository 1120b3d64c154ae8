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

The board is described as a user describes it (a board description file): its RAM cacheable,
so that the thread's stop cache keeps what the walk reads until the core runs again.

For XQ also the probe exchanges of one call, counted by a proxy between XQ and the board's XQ-sim
(testing/counting_proxy) on a board of its own, in all and by kind, beside the floor the
awareness allows (computed from the program's symbols: see floor()); host = XQ - the exchanges'
null times, what XQ spends beside its exchanges: each memory read at a null memory read's time (a
script call that reads one cache block, less a null exchange), every other exchange at the null
exchange's (IsRunning, one status inquiry). Goal: host at most gdb's time. Each figure is the
best of ROUNDS rounds (3) of CALLS calls (5). main() prints the figures and answers 0 when the
goal is met.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

from probe_exchanges import counted_board, exchanges as proxy_exchanges  # noqa: E402
import XQscript  # noqa: E402
from xq_sim_fixture import build_directory, core_address, halts, on_halted_board  # noqa: E402
from xq_freertos_stop_exchanges_board_test import (BLOCK as CACHE_BLOCK, DESCRIPTION,  # noqa: E402
                                                   kernel_blocks)

sys.path.insert(0, os.path.join(build_directory(), "testing", "freertos_fixture"))
import freertos_fixture_paths  # noqa: E402
import stop_refresh_timing  # noqa: E402

FIXTURE = "freertos_pic32mz_be"
FREERTOS_KIND = 6
TASKS = 4
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CALLS = int(os.environ.get("BENCH_CALLS", "5"))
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
    """The most probe exchanges a refresh after a stop needs, and why: the status inquiry that
    finds the stop; the core's registers, for the record's program counter; the kernel data, which
    the run may have changed, each cache block of it read once, at its first miss (the walk follows
    pointers, so it cannot ask for a block before it has read the pointer into it; two adjacent
    blocks share a read only where one access spans both); and each waiting task's saved frame,
    one read each, for its registers."""
    blocks = kernel_blocks(elf)
    frames = TASKS - 1
    return 2 + len(blocks) + frames, (
        "1 inquiry, 1 register read, %d reads of kernel data (each of its %d cache blocks of %d "
        "bytes once), %d frames" % (len(blocks), len(blocks), CACHE_BLOCK, frames))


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


def prepare(xq, elf, start):
    """Loads the program, runs the core to freertos_stop and turns the awareness on; the first
    task list."""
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
    return first


def null_memory_read(xq, address, inquiry):
    """The null memory read's time: the median time of a script call that reads one cache block
    of the RAM (a call asks the core's status, then reads: XQ keeps nothing it read from one call
    to the next), less the null exchange's (inquiry), a call that only asks the status."""
    reads = []
    for _ in range(stop_refresh_timing.INQUIRIES):
        begin = time.perf_counter()
        xq.ReadMemoryBlock(address, CACHE_BLOCK // 4, 4)
        reads.append(time.perf_counter() - begin)
    return sorted(reads)[len(reads) // 2] - inquiry


def measure(xq, identifier, elf, start, kernel):
    first = prepare(xq, elf, start)
    watcher = XQscript.XQtiny(identifier)

    def same(again):
        if again != first:
            raise SystemExit("the task list changed between stops")
    best = stop_refresh_timing.best_per_call(ROUNDS, CALLS, lambda: new_stop(xq, watcher),
                                             lambda: task_list(xq), same)
    inquiry = stop_refresh_timing.null_exchange(xq)
    return best, {"inquiry": inquiry,
                  "read_memory": null_memory_read(xq, core_address(kernel), inquiry)}


def counted_refresh(elf, start, kernel, profile, description):
    """The exchanges of one refresh after a stop, as a counting proxy between XQ and the board's
    XQ-sim sees them, on a board of its own (the stop seen directly by the watcher); checks there
that the null memory read makes the exchanges its time stands for."""
    with counted_board(elf, description, tap_items=("profile=" + profile,)) as (xq, proxy, board):
        prepare(xq, elf, start)
        watcher = XQscript.XQtiny(board.identifier)
        new_stop(xq, watcher)
        refresh = proxy_exchanges(proxy, lambda: task_list(xq))
        null_read = proxy_exchanges(
            proxy, lambda: xq.ReadMemoryBlock(core_address(kernel), CACHE_BLOCK // 4, 4))
        if null_read != ["inquiry", "read_memory"]:
            raise SystemExit("the null memory read exchanged %s" % " ".join(null_read))
        return refresh


def main():
    _, _, _, profile, _, elf, linux = next(row for row in freertos_fixture_paths.FIXTURES
                                           if row[0] == FIXTURE)
    listed = subprocess.run([freertos_fixture_paths.NM, elf], stdout=subprocess.PIPE,
                            check=True, text=True).stdout
    symbols = {f[2]: int(f[0], 16) for f in (line.split() for line in listed.splitlines())
               if len(f) == 3}
    start, kernel = symbols["_start"], symbols["pxCurrentTCB"]
    least, reason = floor(elf)
    with tempfile.TemporaryDirectory() as folder:
        description = os.path.join(folder, "board_core.xml")
        with open(description, "w") as out:
            out.write(DESCRIPTION)
        exchanges = counted_refresh(elf, start, kernel, profile, description)
        xq_time, nulls = on_halted_board(
            "big", "mips32", elf,
            lambda xq, identifier: measure(xq, identifier, elf, start, kernel),
            tap_items=("profile=" + profile,), description=description)
        gdb = gdb_per_call(folder, linux)
    print("%s at freertos_stop: the task list (%d tasks) refreshed after a stop"
          % (FIXTURE, TASKS))
    met = stop_refresh_timing.print_figures(xq_time, exchanges, least, reason, nulls, gdb)
    met = met and len(exchanges) <= least
    print("XQ's exchanges in order: %s" % " ".join(exchanges))
    return 0 if met else 1
