"""The target questions of a debugging session through XQ and XQ-sim on the simulated board,
each beside gdb-multiarch live on qemu-mips -g running the Linux build of the same program
(qemu-system-mips and qemu-system-mips64 for the downloads), stopped at the same source point, in
one run: XQ's time, the exchanges with the probe that XQ's operation made and the floor of the
row (the least the protocol allows, with its reason), XQ's host time, gdb's time, their ratios and
the goal. The times are XQ's on its own connection to XQ-sim; the exchanges are counted afterwards
on a second connection of the same XQ to the same board, halted where it was, made through a
counting proxy (testing/counting_proxy), which counts the replies that pass it. Every row's board
program and Linux program are built from one source (the fixtures' CMake files), and gdb runs on
qemu for every row in the same run: no core files.

Columns: "null" is the null exchange through XQ (the XQ inquiry's median, below) and "echo" the
echo round trip (its median); host = XQ - exchanges x null, what XQ spends beside its exchanges;
XQ/gdb carries the row's goal, host/gdb shows what is left once the exchanges are paid.

Rows (each side's figure as the benchmark of its row times it; see those files):
  halt + GPRs        Stop and ReadRegisters of the 32 GPRs and the pc, the core running before
                     (bench/xq_register_read_bench.py; gdb's figure, on the demo program's Linux
                     build, holds no halt); "again" the same ReadRegisters at the same halt,
                     beside the same gdb figure (its register cache flushed before each read).
  backtrace N        FrameDetails of levels 0 to N-1 of the unwind fixture's recursion, the frames
                     and the memory they came from dropped first, beside a flushed `bt N`
                     (bench/xq_backtrace_bench.py), both stopped at unwind_stop.
  listing, first     FrameEvaluateSymbol of g_sixteen with its members (0x22) at a halt on plain
                     RAM, the thread's stop state dropped first (a register written with its own
                     value and ResetInternalMemoryCaches, as a new stop does); "again" the same
                     listing at the same halt; beside gdb's `print g_sixteen` at the fixture's
                     stop line (bench/struct_listing_bench.py).
  expression         EvaluateExpression per call over the expression table's texts that both
                     evaluate, beside gdb's parse_and_eval at the same stop line
                     (bench/expression_bench_xq.py).
  condition          A hit of a breakpoint whose condition is false, over a hit of the same
                     breakpoint counting hits without one (bench/conditional_breakpoint_bench.py):
                     XQ's ratio beside gdb's; the exchanges are per hit with the condition.
  download           LoadProgramFileEx of the one-MiB program, MIPS32 and MIPS64r6, with and
                     without verify, beside gdb's load (and compare-sections) into qemu-system
                     (bench/xq_download_bench.py).

Downloads at the transport's limit: on the same board in the same run, the protocol client
(bench/xq_download_client_bench) writes the program's sections, one WriteMemory of words each,
which the client splits at the largest chunk that the probe's max_transfer_size (as the probe
reports it) allows, and reads them back the same way. Goal: XQ's download and verify
(LoadProgramFileEx 0x201) at most 1.1x the client's write and read back.

The inquiry rows (a table of their own, no gdb beside them) set a status inquiry of the halted
core beside what lies under it, best and median of single calls (the least over the rounds), in
turns on one board:
  echo round trip    a loopback TCP round trip to the echo peer of bench/xq_inquiry_client_bench
                     (a process of its own, 16-byte requests and 80-byte replies, the inquiry's
                     sizes, TCP_NODELAY on both ends)
  client inquiry     the protocol client's Inquiry through XQ-sim (the same program)
  XQ inquiry         IsRunning through XQ, one status inquiry per call: the null exchange
  board's share      how long the board owes socket-TAP replies in an XQ inquiry, timed by the
                     program's relay between XQ-sim and the board program on a second board (the
                     board's work and the loopback to it, as XQ-sim waits for it), with the
                     socket-TAP requests of the inquiry; that XQ-sim runs with
                     "-poll-interval=infinite", so that no monitoring of the core between
                     commands polls the board beside the inquiries
Goal: the XQ inquiry at most the board's share plus two echo round trips (the best times, and
the medians).

Goals: every row at most gdb's time; the expression at most 0.5; the first listing at most 2.0;
the condition adds at most 10% to a hit; a download at most 0.5 of gdb's. Not a test.

Run by hand against a tree built with the benchmarks (the build checks that this script parses
and builds what it runs, the target target_questions_compare), e.g. the release tree of
scripts/main:
  ninja -C build/<tree> target_questions_compare
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/target_questions_compare.py [row ...]
Naming rows (inquiry, halt, backtrace, listing, expression, condition, download) runs only those
(the inquiry figures are taken for every run: the rows' null exchange and echo come from them).
"""
import contextlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "scripting", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "testing", "counting_proxy"))

import XQscript  # noqa: E402
from counting_proxy import CountingProxy  # noqa: E402
from xq_sim_fixture import SimulatedBoard, build_directory  # noqa: E402
from xq_sim_fixture import elf_section, elf_symbols, program64_elf, program_elf  # noqa: E402

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
# The data of one read at the largest transfer XQ-sim reports (32768 bytes): a read's reply is
# all data.
READ_CHUNK = 32768
CALLS = int(os.environ.get("BENCH_CALLS", "10"))
HALT_ROUNDS = int(os.environ.get("BENCH_HALT_ROUNDS", "100"))
INQUIRIES = int(os.environ.get("BENCH_INQUIRIES", "2000"))
GPRS = ["r%d" % n for n in range(32)] + ["pc"]
# LoadProgramFileEx's option that reads the program's symbols alone.
SYMBOLS = 0x2


def counted(proxy, operation):
    """The exchanges with the probe that operation() makes through the proxy."""
    tally, _ = proxy.counted(operation)
    return tally.replies


def connect(xq, board, proxy=None):
    """Connects XQ to the board's probe (through the proxy when one is given) with the whole
    address space open, and halts the core."""
    xq.Disconnect()
    xq.EnableAllMemory(board.identifier)
    if proxy is None:
        xq.AddTarget(board.identifier)
    else:
        xq.AddTarget(proxy.identifier, proxy.options())
    xq.Stop()


@contextlib.contextmanager
def proxied(xq, board, program=None):
    """XQ connected again to the board, now through a counting proxy, its core halted where it
    was (and the program's symbols read again when one is given): the proxy."""
    with CountingProxy(board.port) as proxy:
        connect(xq, board, proxy)
        if program is not None:
            xq.LoadProgramFileEx(program, True, SYMBOLS)
        try:
            yield proxy
        finally:
            xq.Disconnect()


def on_board(elf, measure, board_class=SimulatedBoard, **board_options):
    """What measure(xq, the board) answers, XQ connected to the halted core of a board running
    the ELF."""
    board = board_class(**board_options)
    board.elf = elf
    with board:
        xq = XQscript.CreateXQ()
        try:
            connect(xq, board)
            return measure(xq, board)
        finally:
            xq.Disconnect()


def best_per_call(operation, prepare=lambda: None, calls=CALLS):
    """The best over ROUNDS of the mean time of operation() over calls, prepare() run before each
    call outside the timed part."""
    best = None
    for _ in range(ROUNDS):
        total = 0.0
        for _ in range(calls):
            prepare()
            start = time.perf_counter()
            operation()
            total += time.perf_counter() - start
        best = total / calls if best is None else min(best, total / calls)
    return best


class Table:
    """The rows of the target questions: XQ's time, the exchanges it made and their floor, its
    host time (its time less the exchanges at the null exchange's cost) and gdb's time."""

    def __init__(self, null, echo):
        # The null exchange through XQ and the echo round trip, from the inquiry table.
        self.null = null
        self.echo = echo
        self.rows = []

    def add(self, title, ours, theirs, goal, count, floor=None, reason="", ratio=None):
        self.rows.append((title, ours, theirs, ours / theirs if ratio is None else ratio, goal,
                          count, floor, reason))

    @staticmethod
    def number(value):
        if value is None:
            return "-"
        return "%.1f" % value if isinstance(value, float) else "%d" % value

    def print(self):
        print("null exchange through XQ (XQ inquiry, median) %.1f us, echo round trip %.1f us; "
              "host = XQ - exchanges x null" % (self.null * 1e6, self.echo * 1e6))
        print("%-34s %11s %6s %5s %8s %8s %11s %11s %6s %8s %6s %6s  %s" % (
            "operation", "XQ", "exch", "floor", "null", "echo", "host", "gdb", "XQ/gdb",
            "host/gdb", "goal", "", "floor: why"))
        missed = 0
        for title, ours, theirs, ratio, goal, count, floor, reason in self.rows:
            met = ratio <= goal
            missed += 0 if met else 1
            host = None if count is None else ours - count * self.null
            print("%-34s %8.1f us %6s %5s %5.1f us %5.1f us %11s %8.1f us %6.2f %8s %6.2f %6s  %s"
                  % (title, ours * 1e6, self.number(count), self.number(floor), self.null * 1e6,
                     self.echo * 1e6, "-" if host is None else "%8.1f us" % (host * 1e6),
                     theirs * 1e6, ratio, "-" if host is None else "%.2f" % (host / theirs), goal,
                     "ok" if met else "MISSED", reason))
        return missed


def halt_row(table):
    import xq_register_read_bench as registers
    registers.ROUNDS = HALT_ROUNDS

    def measure(xq, board):
        ours = registers.halt_and_gprs(xq)
        xq.ReadRegisters(GPRS)
        again = best_per_call(lambda: xq.ReadRegisters(GPRS), calls=HALT_ROUNDS)
        with proxied(xq, board) as proxy:
            xq.Run()
            count = counted(proxy, lambda: (xq.Stop(), xq.ReadRegisters(GPRS)))
            return ours, count, again, counted(proxy, lambda: xq.ReadRegisters(GPRS))

    ours, count, again, again_count = on_board(program_elf("demo", "big"), measure,
                                               endian="big", core="mips32")
    theirs = registers.gdb()["halt_gprs"]
    table.add("halt + GPRs and pc", ours, theirs, 1.0, count, 2,
              "the halt, then the 33 registers in one read")
    table.add("  GPRs again at the same halt", again, theirs, 1.0, again_count, 1,
              "the registers again: another client may have written them, and no reply says so")


def recursion_frame(elf):
    """The bytes of stack a level of the unwind fixture's recursion takes, by its code."""
    code = subprocess.run(["mips-linux-gnu-objdump", "-d", "--disassemble=unwind_recurse", elf],
                          check=True, stdout=subprocess.PIPE, text=True).stdout
    return int(re.search(r"addiu\s+sp,sp,-(\d+)", code).group(1))


def backtrace_row(table):
    import xq_backtrace_bench as backtraces
    from xq_backtrace_board_test import run_to_stop, unwind_fixture_paths
    frames = [8, 32, 129]
    backtraces.FRAMES = frames
    _, _, _, _, _, elf, linux = next(row for row in unwind_fixture_paths.FIXTURES
                                     if row[0] == backtraces.FIXTURE)

    def stop(xq):
        stopped = run_to_stop(xq, backtraces.FIXTURE)
        if stopped:
            raise SystemExit(stopped)

    def measure(xq, board):
        stop(xq)

        def drop():
            xq.WriteRegister("r8", xq.ReadRegister("r8"))
            xq.ResetInternalMemoryCaches()

        def backtrace(n):
            functions = [xq.FrameDetails(level)[1] for level in range(n)]
            if len(functions) != n or functions[0] != "unwind_stop":
                raise SystemExit("XQ's backtrace of %d frames: %s" % (n, functions))

        times = {}
        for n in frames:
            drop()
            times[n] = best_per_call(lambda: backtrace(n), drop, 5)
        # Loaded and stopped again on the counted connection: XQ reads code otherwise after a load
        # of the symbols alone than after a download.
        with proxied(xq, board) as proxy:
            stop(xq)
            counts = {}
            for n in frames:
                drop()
                counts[n] = counted(proxy, lambda: backtrace(n))
        return {n: (times[n], counts[n]) for n in frames}

    ours = on_board(elf, measure, endian="big", core="mips32")
    with tempfile.TemporaryDirectory() as folder:
        theirs = backtraces.gdb_per_call(folder, linux)
    frame = recursion_frame(elf)
    for n in frames:
        # Each FrameDetails call unwinds afresh (nothing is kept from one call to the next), its
        # stack up to its level in reads of at most READ_CHUNK bytes.
        stack_reads = sum(-(-(level + 1) * frame // READ_CHUNK) for level in range(n))
        table.add("first backtrace, %d frames" % n, ours[n][0], theirs[n], 1.0, ours[n][1],
                  2 * n + stack_reads, "per FrameDetails: a status inquiry, the registers, the "
                  "stack to its level (%d-byte frames, %d bytes at most) in one read"
                  % (frame, n * frame))


def expression_and_listing_rows(table, want_expression, want_listing):
    import expression_bench_xq as expressions
    import struct_listing_bench as listings
    name, order, elf, texts, helper = expressions.fixture_on_board()
    linux = expressions.fixture_programs()[3]
    symbols = elf_symbols(elf)
    results = {}

    def measure(xq):
        helper.stop_in_the_fixture(xq, elf, symbols)
        both = []
        if want_expression:
            good, _ = expressions.gdb_run(helper.folder, linux, texts, False)
            both = [text for text in good if not str(xq.EvaluateExpression(text)).startswith(
                expressions.REFUSED)]
            expressions.ROUNDS = ROUNDS
            results["expression"] = expressions.xq_per_call(xq, both)
            _, results["expression gdb"] = expressions.gdb_run(helper.folder, linux, both, True)
            results["expression floor"] = expression_floor(
                both, symbols, stop_locals(helper.folder, linux))

        def listing():
            xq.FrameEvaluateSymbol(0, listings.STRUCTURE, listings.LISTED, 0, 0)

        def drop():
            xq.WriteRegister("r8", xq.ReadRegister("r8"))
            xq.ResetInternalMemoryCaches()

        if want_listing:
            drop()
            results["first"] = best_per_call(listing, drop)
            results["again"] = best_per_call(listing)
        with proxied(xq, helper.board, elf) as proxy:
            if want_expression:
                results["expression exchanges"] = counted(
                    proxy, lambda: [xq.EvaluateExpression(t) for t in both]) / float(len(both))
            if want_listing:
                drop()
                results["first exchanges"] = counted(proxy, listing)
                results["again exchanges"] = counted(proxy, listing)

    try:
        helper.on_board(order, elf, measure)
        if want_listing:
            listings.ROUNDS = ROUNDS
            _, results["listing gdb"] = listings.gdb_per_call(helper.folder, linux,
                                                              listings.board_test.marker_line(
                                                                  "stop"))
    finally:
        helper.tearDown()
    if want_listing:
        table.add("first structure listing (plain RAM)", results["first"],
                  results["listing gdb"], 2.0, results["first exchanges"], 4,
                  "a status inquiry, the registers (frame 0), the structure in one read, its "
                  "pointer's target in one")
        table.add("  the same listing again", results["again"], results["listing gdb"], 1.0,
                  results["again exchanges"], 4,
                  "the same again: nothing is kept from one call to the next")
    if want_expression:
        table.add("expression per call", results["expression"], results["expression gdb"], 0.5,
                  results["expression exchanges"], results["expression floor"],
                  "per call a status inquiry; for a text that names objects the registers (its "
                  "scope), a read of its globals, one of its locals' frame")


GDB_LOCALS = r'''
block = gdb.selected_frame().block()
while block is not None:
    for symbol in block:
        if symbol.is_variable or symbol.is_argument:
            print("LOCAL " + symbol.name)
    if block.function is not None:
        break
    block = block.superblock
'''


def stop_locals(folder, linux):
    """The names of the stop function's locals and parameters, as gdb sees them at the stop."""
    import struct_listing_bench as listings
    output = listings.gdb_at_stop(folder, linux, listings.board_test.marker_line("stop"),
                                  GDB_LOCALS)
    return {line.split()[1] for line in output.splitlines() if line.startswith("LOCAL ")}


def expression_floor(texts, symbols, local_names):
    """The least exchanges per EvaluateExpression over the texts: a status inquiry each; for a
    text that names objects (outside sizeof and literals), the registers (the pc, whose scope
    the names are looked up in, and the frame's base), one read for its globals and one for its
    locals (the -O0 frame's stack words)."""
    total = 0
    for text in texts:
        plain = re.sub(r"'(\\.|[^'])*'|\"(\\.|[^\"])*\"", " ", text)
        plain = re.sub(r"sizeof\s*\([^()]*\)|sizeof\s+\w+", " ", plain)
        # A member's name follows "." or "->": it names no object of its own.
        names = set(re.findall(r"(?<![.\w])(?<!->)[A-Za-z_]\w*", plain))
        named = [any(n in symbols for n in names), any(n in local_names for n in names)]
        total += 1 + any(named) + sum(named)
    return total / float(len(texts))


def condition_row(table):
    import conditional_breakpoint_bench as conditions
    board_test = conditions.board_test
    figures = {}
    elf = board_test.breakpoint_fixture_paths.PROGRAMS[conditions.ORDER][0]
    symbols = elf_symbols(elf)

    def measure(xq, board):
        xq.LoadProgramFileEx(elf, True, SYMBOLS)
        for condition in (False, True):
            figures[("XQ", condition)] = min(conditions.xq_seconds(xq, symbols, condition)
                                             for _ in range(ROUNDS))
        xq.ClearAllBreakpoints()
        with proxied(xq, board, elf) as proxy:
            try:
                return counted(proxy, lambda: conditions.xq_seconds(xq, symbols, True)) / float(
                    conditions.HITS)
            finally:
                xq.ClearAllBreakpoints()

    per_hit = on_board(elf, measure,
                       endian="big" if conditions.ORDER == "be" else "little")
    with tempfile.TemporaryDirectory() as folder:
        for condition in (False, True):
            figures[("gdb", condition)] = min(conditions.gdb_seconds(folder, condition)
                                              for _ in range(ROUNDS))
    hits = float(conditions.HITS)
    ours = figures[("XQ", True)] / hits
    theirs = figures[("gdb", True)] / hits
    table.add("hit, condition false", ours, theirs, 1.0, per_hit, 5,
              "the stop's inquiry, the registers, i's word, a step off the breakpoint, the run")
    table.add("  condition's share of a hit (XQ)", figures[("XQ", True)] / hits,
              figures[("XQ", False)] / hits, 1.10, None)
    table.add("  condition's share of a hit (gdb)", figures[("gdb", True)] / hits,
              figures[("gdb", False)] / hits, 99.0, None)


def program_ranges(elf, folder):
    """The program's bytes as gdb's load writes them: its allocated sections with contents, those
    that follow each other without a gap joined, each range in a file of the folder; answers
    [(address, path, size)]."""
    from xq_program_load_board_test import alloc_sections
    joined = []
    for name, (address, size, nobits) in sorted(alloc_sections(elf).items(),
                                                 key=lambda item: item[1][0]):
        if nobits or size == 0:
            continue
        contents = elf_section(elf, name)[1]
        if joined and joined[-1][0] + len(joined[-1][1]) == address:
            joined[-1][1] += contents
        else:
            joined.append([address, bytearray(contents)])
    ranges = []
    for address, contents in joined:
        path = os.path.join(folder, "%x.bin" % address)
        with open(path, "wb") as out:
            out.write(contents)
        ranges.append((address, path, len(contents)))
    return ranges


def transfers(ranges, chunk):
    """The requests of a transfer of the ranges in chunks of at most chunk bytes."""
    return sum(-(-size // chunk) for _, _, size in ranges)


def client_download(board, ranges):
    """The protocol client's figures on the board: {"max_transfer_size", "write_chunk",
    "read_chunk": bytes; "write", "read", "write_read": (best, median) seconds}."""
    arguments = [os.path.join(build_directory(), "bench", "xq_download_client_bench"),
                 board.identifier, str(ROUNDS)]
    for address, path, _ in ranges:
        arguments += ["%x" % address, path]
    output = subprocess.run(arguments, check=True, stdout=subprocess.PIPE, text=True).stdout
    figures = {}
    for fields in (line.split() for line in output.splitlines()):
        figures[fields[0]] = int(fields[1]) if len(fields) == 2 else (float(fields[1]),
                                                                       float(fields[2]))
    return figures


def download_row(table, limits):
    import xq_download_bench as downloads
    downloads.ROUNDS = min(ROUNDS, downloads.ROUNDS)
    for title, elf, board_options, qemu in (
            ("MIPS32", program_elf("download_big", "big"), {},
             ("qemu-system-mips", "24Kf", "mips:isa32r2")),
            ("MIPS64r6", program64_elf("download_big", "big"),
             {"core": "mips64", "program": "demo"},
             ("qemu-system-mips64", "I6400", "mips:isa64r6"))):
        board = SimulatedBoard(endian="big", **board_options).start()
        with tempfile.TemporaryDirectory() as folder:
            ranges = program_ranges(elf, folder)
            try:
                ours = downloads.xq_times(board, elf)
                xq = XQscript.CreateXQ()
                with proxied(xq, board) as proxy:
                    counts = {options: counted(proxy,
                                               lambda: xq.LoadProgramFileEx(elf, False, options))
                              for options in (downloads.LOAD, downloads.LOAD_AND_VERIFY)}
                # The client on the same board, its core halted by XQ, XQ gone.
                client = client_download(board, ranges)
            finally:
                board.stop()
        theirs = downloads.qemu_times(qemu[0], qemu[1], qemu[2], "big", elf)
        writes = transfers(ranges, client["write_chunk"])
        reads = transfers(ranges, client["read_chunk"])
        size = sum(r[2] for r in ranges)
        table.add("download %s" % title, ours["load"], theirs["load"], 0.5,
                  counts[downloads.LOAD], 1 + writes,
                  "a status inquiry, %d bytes in writes of %d" % (size, client["write_chunk"]))
        table.add("download %s, verify" % title, ours["load and verify"],
                  theirs["load"] + theirs["verify"], 0.5, counts[downloads.LOAD_AND_VERIFY],
                  1 + writes + reads, "and read back in reads of %d" % client["read_chunk"])
        limits.append((title, size, client, ours))


def print_limits(limits):
    """The downloads beside the protocol client at the probe's largest transfer; answers the
    goals missed."""
    if not limits:
        return 0
    print()
    print("downloads at the transport's limit (the protocol client, best of %d)" % ROUNDS)
    print("%-10s %9s %8s %7s %7s %11s %11s %11s %11s %11s %8s %5s" % (
        "program", "bytes", "largest", "write", "read", "client w", "client r", "client w+r",
        "XQ load", "XQ load+vfy", "ratio", "goal"))
    missed = 0
    for title, size, client, ours in limits:
        ratio = ours["load and verify"] / client["write_read"][0]
        met = ratio <= 1.1
        missed += 0 if met else 1
        print("%-10s %9d %8d %7d %7d %8.1f ms %8.1f ms %8.1f ms %8.1f ms %8.1f ms %8.3f %5.2f %s"
              % (title, size, client["max_transfer_size"], client["write_chunk"],
                 client["read_chunk"], client["write"][0] * 1e3, client["read"][0] * 1e3,
                 client["write_read"][0] * 1e3, ours["load"] * 1e3,
                 ours["load and verify"] * 1e3, ratio, 1.1, "ok" if met else "MISSED"))
    print("goal: XQ's download and verify at most 1.1x the client's write and read back of the "
          "same bytes at the probe's largest transfer")
    return missed


def inquiry_program():
    return os.path.join(build_directory(), "bench", "xq_inquiry_client_bench")


class RelayedBoard(SimulatedBoard):
    """A board whose XQ-sim reaches the board program through the inquiry program's timing relay,
    which accounts for the time the board owes replies."""

    def _start_board(self):
        board_port = super()._start_board()
        self._relay = subprocess.Popen([inquiry_program(), "--relay", str(board_port)],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self._relay.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "ready":
            raise SystemExit("the timing relay did not start: %r" % (ready,))
        return int(ready[1])

    def busy(self, operation):
        """What the relay accounts for during operation(): {"busy": seconds the board owed
        replies, "requests": its socket-TAP requests, "bursts": the stretches it owed replies
        without a break, "best" and "median": their lengths in seconds}."""
        self._relay.stdin.write("reset\n")
        self._relay.stdin.flush()
        operation()
        self._relay.stdin.write("report\n")
        self._relay.stdin.flush()
        fields = self._relay.stdout.readline().split()
        return {name: float(value) for name, value in zip(fields[0::2], fields[1::2])}

    def stop(self):
        super().stop()
        relay = getattr(self, "_relay", None)
        if relay is not None:
            relay.stdin.close()
            relay.wait()
            relay.stdout.close()
            self._relay = None


def single_calls(operation, calls):
    """The times of calls of operation(), one by one."""
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        operation()
        times.append(time.perf_counter() - start)
    return times


def inquiry_rows():
    """The inquiry rows' figures: {name: (best, median)}, the board's share and the exchanges."""
    figures = {}

    def keep(name, best, median):
        old = figures.get(name)
        figures[name] = (best, median) if old is None else (min(best, old[0]),
                                                            min(median, old[1]))

    def halted(xq):
        if xq.IsRunning():
            raise SystemExit("the core runs after the halt")

    def direct(xq, board):
        halted(xq)
        for _ in range(ROUNDS):
            output = subprocess.run([inquiry_program(), board.identifier, str(INQUIRIES)],
                                    check=True, stdout=subprocess.PIPE, text=True).stdout
            for line in output.splitlines():
                name, best, median = line.split()
                keep(name, float(best), float(median))
            times = single_calls(xq.IsRunning, INQUIRIES)
            keep("xq_inquiry", min(times), statistics.median(times))
        xq.Disconnect()
        with proxied(xq, board) as proxy:
            return counted(proxy, xq.IsRunning)

    def relayed(xq, board):
        halted(xq)
        for _ in range(ROUNDS):
            account = board.busy(lambda: single_calls(xq.IsRunning, INQUIRIES))
            if account["bursts"] != INQUIRIES:
                raise SystemExit("the board's requests came in %d bursts for %d inquiries" % (
                    account["bursts"], INQUIRIES))
            keep("board_share", account["best"], account["median"])
        return account["requests"] / INQUIRIES

    demo = program_elf("demo", "big")
    exchanges = on_board(demo, direct, endian="big", core="mips32")
    # Without the monitoring between commands, which polls the board every millisecond: the
    # relay then times the inquiries' own requests alone.
    requests = on_board(demo, relayed, RelayedBoard, endian="big", core="mips32",
                        server_arguments=["-poll-interval=infinite"])
    return figures, requests, exchanges


def print_inquiry_rows(figures, requests, exchanges):
    print("%-34s %12s %12s" % ("inquiry of the halted core", "best", "median"))
    for name, title in (("echo_rtt", "echo round trip (16 B, 80 B)"),
                        ("client_inquiry", "client inquiry (protocol/client)"),
                        ("xq_inquiry", "XQ inquiry (IsRunning)"),
                        ("board_share", "board's share (relay)")):
        best, median = figures[name]
        print("%-34s %9.1f us %9.1f us" % (title, best * 1e6, median * 1e6))
    missed = 0
    for column, statistic in ((0, "best"), (1, "median")):
        share = figures["board_share"][column]
        echo = figures["echo_rtt"][column]
        ours = figures["xq_inquiry"][column]
        met = ours <= share + 2 * echo
        missed += 0 if met else 1
        print("goal (%s): XQ inquiry at most the board's share plus two echo round trips, %.1f us;"
              " XQ adds %.1f us to the board's share (%.1f echo round trips) %s" % (
                  statistic, (share + 2 * echo) * 1e6, (ours - share) * 1e6, (ours - share) / echo,
                  "ok" if met else "MISSED"))
    print("%d exchange with XQ-sim and %.1f socket-TAP requests to the board per inquiry" % (
        exchanges, requests))
    print()
    return missed


def main():
    asked = set(sys.argv[1:]) or {"inquiry", "halt", "backtrace", "listing", "expression",
                                  "condition", "download"}
    # The inquiry table gives every row its null exchange and echo round trip.
    figures, requests, exchanges = inquiry_rows()
    missed = print_inquiry_rows(figures, requests, exchanges) if "inquiry" in asked else 0
    table = Table(figures["xq_inquiry"][1], figures["echo_rtt"][1])
    limits = []
    if "halt" in asked:
        halt_row(table)
    if "backtrace" in asked:
        backtrace_row(table)
    if "listing" in asked or "expression" in asked:
        expression_and_listing_rows(table, "expression" in asked, "listing" in asked)
    if "condition" in asked:
        condition_row(table)
    if "download" in asked:
        download_row(table, limits)
    print("uptime: %s" % os.popen("uptime").read().strip())
    if table.rows:
        missed += table.print()
    missed += print_limits(limits)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
