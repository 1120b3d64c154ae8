"""The ThreadX threads after a stop from python3 through XQ, on XQ-sim serving the simulated
board's MIPS32 core running the ThreadX-shaped program (testing/threadx_fixture, big-endian),
beside gdb-multiarch printing the same kernel structures on qemu-mips -g running the program's
Linux build, in one run.

XQ          each call follows a new stop: the core is run and stopped again (not timed; the
            program loops in alpha after threadx_stop, so the kernel's lists stay as they were),
            then the timed part: the thread list (GetThreadStatus, whose first status question
            after the stop walks the kernel's created list) and, for every waiting thread, its
            general registers (ReadRegisters of r1 to r31, hi, lo and the pc, which read the
            core's block and the thread's saved frame).
gdb         gdb-multiarch connected to qemu-mips -g running the Linux build, stopped at
            threadx_stop; each call flushes gdb's caches (`maintenance flush register-cache`) and
            prints the same: the created list walked (each control block's name, its frame's
            address and its next link) and each waiting thread's 32 frame words.
null        the null exchange through XQ: IsRunning, one status inquiry per call (the median).

For XQ also the probe exchanges of one call, as the client's transaction log records them, in
all and by kind; host = XQ - exchanges x null, what XQ spends beside its exchanges. Goals: the
exchanges at the floor the kernel awareness allows (printed with the count), and host at most
gdb's time. Each figure is the best of ROUNDS rounds (3) of CALLS calls (5). Not a test.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board threadx_fixture_build
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/threadx_threads_bench.py
"""
import collections
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "scripting", "tests", "python"))

from probe_exchanges import counted  # noqa: E402
from xq_sim_fixture import build_directory, core_address, halts, on_halted_board  # noqa: E402

sys.path.insert(0, os.path.join(build_directory(), "testing", "threadx_fixture"))
import threadx_fixture_paths  # noqa: E402
import stop_refresh_timing  # noqa: E402

FIXTURE = "threadx_o32_be"
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CALLS = int(os.environ.get("BENCH_CALLS", "5"))
REGISTERS = ["r%d" % n for n in range(1, 32)] + ["hi", "lo", "pc"]
WAITING = 2
# The exchanges the kernel awareness cannot do without after a stop, on this kernel of three
# threads two of which wait: the status inquiry that finds the stop; the kernel's data read
# through the thread's memory cache, whose blocks hold the globals and control blocks (one
# block of .bss) and the names (one of .rodata); the core's general registers once (the
# register block); and each waiting thread's frame (one read of its full size). Each further
# script call asks the core's state once more (another host may have changed it).
FLOOR = 1 + 2 + 1 + WAITING
FLOOR_REASON = ("1 inquiry, 2 memory-cache blocks of kernel data, 1 register block, "
                "%d frames; and 1 inquiry per further script call" % WAITING)

# gdb's walk: the created list, each control block's name, its frame's address and its next
# link, and each waiting thread's 32 frame words.
GDB_WALK = r'''
def walk():
    current = int(gdb.parse_and_eval("_tx_thread_current_ptr"))
    first = int(gdb.parse_and_eval("_tx_thread_created_ptr"))
    at = first
    texts = []
    while True:
        block = "((TX_THREAD *) %d)" % at
        texts.append(gdb.execute("print %s->tx_thread_name" % block, to_string=True))
        frame = int(gdb.parse_and_eval(block + "->tx_thread_stack_ptr"))
        if at != current:
            texts.append(gdb.execute("x/32wx %d" % frame, to_string=True))
        at = int(gdb.parse_and_eval(block + "->tx_thread_created_next"))
        if at == first or at == 0:
            return texts
'''


def gdb_per_call(folder, linux):
    """gdb's best time per flushed printing of the kernel's structures, on a fresh qemu-mips -g."""
    return stop_refresh_timing.gdb_per_call(
        folder, threadx_fixture_paths.GDB, threadx_fixture_paths.QEMU[(4, "be")], linux,
        "threadx_stop", GDB_WALK, "len", 3 + WAITING, ROUNDS, CALLS)


def waiting_threads(xq):
    """The child threads of the core that are not running, from a fresh thread list."""
    status = xq.GetThreadStatus()
    waiting = []
    for identifier, record in zip(status[5], status[11]):
        if record[4] != "<< current >>":
            waiting.append(identifier)
    return waiting


def threads_and_registers(xq, core):
    """The timed part: the thread list and every waiting thread's general registers."""
    xq.SelectTarget(core)
    values = []
    for thread in waiting_threads(xq):
        xq.SelectTarget(thread)
        values.append(xq.ReadRegisters(REGISTERS))
    xq.SelectTarget(core)
    return values


def kept(values):
    """The values every frame keeps: s0 to s7, hi, lo and the pc."""
    return values[15:23] + values[31:34]


def new_stop(xq, core):
    """Runs the core and stops it again: the kernel awareness reads its lists afresh."""
    xq.SelectTarget(core)
    xq.Run()
    time.sleep(0.01)
    xq.Stop()
    if not halts(xq, 60):
        raise SystemExit("the core did not stop")


def measure(xq, identifier, elf, symbols):
    xq.LoadProgramFileEx(elf, False, 0x3)
    core = xq.GetCurrentTarget()
    xq.WriteRegister("pc", core_address(symbols["_start"]))
    xq.CreateBreakpoint(0, "threadx_stop")
    xq.Run()
    if not halts(xq, 120):
        raise SystemExit("no stop at threadx_stop")
    xq.ClearAllBreakpoints()
    first = threads_and_registers(xq, core)
    if len(first) != WAITING:
        raise SystemExit("XQ found %d waiting threads" % len(first))
    new_stop(xq, core)
    exchanges = collections.Counter(counted(xq, identifier,
                                            lambda: threads_and_registers(xq, core)))

    def kept_as_first(again):
        # Registers that a solicited frame does not keep show the core's, which runs on.
        if [kept(values) for values in again] != [kept(values) for values in first]:
            raise SystemExit("the waiting threads' registers changed between stops")
    best = stop_refresh_timing.best_per_call(ROUNDS, CALLS, lambda: new_stop(xq, core),
                                             lambda: threads_and_registers(xq, core),
                                             kept_as_first)
    return best, exchanges, stop_refresh_timing.null_exchange(xq)


def main():
    _, _, _, _, elf, linux = next(row for row in threadx_fixture_paths.FIXTURES
                               if row[0] == FIXTURE)
    listed = subprocess.run([threadx_fixture_paths.NM, elf], stdout=subprocess.PIPE, check=True,
                            text=True).stdout
    symbols = {f[2]: int(f[0], 16) & 0xFFFFFFFF for f in (line.split()
                                                           for line in listed.splitlines())
               if len(f) == 3}
    xq_time, exchanges, null = on_halted_board(
        "big", "mips32", elf, lambda xq, identifier: measure(xq, identifier, elf, symbols))
    with tempfile.TemporaryDirectory() as folder:
        gdb = gdb_per_call(folder, linux)
    print("%s at threadx_stop: the thread list and %d waiting threads' registers after a stop"
          % (FIXTURE, WAITING))
    stop_refresh_timing.print_figures(xq_time, exchanges, FLOOR, FLOOR_REASON, null, gdb)


if __name__ == "__main__":
    main()
