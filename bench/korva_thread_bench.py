"""The Korva thread model through XQ from Python beside the protocol client from C++, in one run,
on one XQ-sim over the JTAG chain server's Korva 2.1 core (its thread 0 stopped): ReadRegisters
of every register of the thread's register list (the general, control and trace control
registers of a thread without DSP or FPU), and ReadMemoryBlock of 64 KiB (16384 words of the
core's local memory), against bench/korva_thread_client_bench making the requests the thread
needs in the same run. The goal is at most 1.1 times the client's time.

The two sides take turns call by call, each on a connection of its own: the client program
stays connected and makes one operation each time the script asks it, between the script's own
calls, so that other work on the machine weighs on both alike. Each figure is the median of its
ROUNDS x REPETITIONS calls, with the best beside it; the ratio is of the medians (the best of a
side catches a quiet moment of the machine that the other side may not have had). Before the
calls are timed, XQ's transaction log must show the register read asking the contexts the
client asks. Then the exchanges of each side are counted by a counting proxy in front of the
same kind of board: XQ's per operation, the client's per repetition of both operations (the
difference between a run of two repetitions and a run of one, so that its connection's own
exchanges drop out).

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim jtag_chain_server \\
      korva_thread_client_bench
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      taskset -c 2-14 /usr/bin/python3 bench/korva_thread_bench.py
"""
import collections
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
import xq_sim_fixture  # noqa: E402
from probe_exchanges import CountingProxy, add_target, command_name, exchanges  # noqa: E402
from quv_chain_board import KorvaChainBoard  # noqa: E402

GOAL = 1.1
KORVA_2_1 = 4
# Core registers thread 0 starts with (unit, index, value), so that the reads carry values.
REGISTERS = ((1, 0, 0x1234ABCD), (2, 4, 0x0BADF00D), (3, 0, 0x08001000), (4, 0, 0x08004000))
# The contexts and sizes that bench/korva_thread_client_bench reads for the registers; XQ's own
# requests must be these for the figures to compare like with like.
CLIENT_CONTEXTS = [("general", 392), ("control", 160), ("real_time_trace_ctrl", 20)]
LOCAL_MEMORY = 0x08000000
BLOCK_WORDS = 16384
ROUNDS = 5
REPETITIONS = 10
TITLES = {"registers": "ReadRegisters of the thread", "read_block": "ReadMemoryBlock of 64 KiB"}


def board():
    return KorvaChainBoard(KORVA_2_1, REGISTERS)


def register_names(xq):
    """The names of every register of the thread's list, in the list's order (a nameless entry
    is a second view of a named one)."""
    definitions = xq.GetRegDefs(0)
    name = definitions[0].index("name")
    return [row[name] for row in definitions[1:] if row[name]]


def operations(xq):
    names = register_names(xq)
    values = xq.ReadRegisters(names)
    if len(values) != len(names) or values[names.index("D0Re0")] != REGISTERS[0][2]:
        raise SystemExit("XQ read the registers wrong: %r" % (values[:4],))
    if len(xq.ReadMemoryBlock(LOCAL_MEMORY, BLOCK_WORDS)) != BLOCK_WORDS:
        raise SystemExit("XQ read a short block")
    return {"registers": lambda: xq.ReadRegisters(names),
            "read_block": lambda: xq.ReadMemoryBlock(LOCAL_MEMORY, BLOCK_WORDS)}


def stopped(xq, targets):
    if not targets:
        raise SystemExit("XQ found no target")
    if xq.IsRunning():
        xq.Stop()


class Client:
    """The client program taking its turns: one operation per request, its time answered."""

    def __init__(self, identifier):
        program = os.path.join(xq_sim_fixture.build_directory(), "bench",
                               "korva_thread_client_bench")
        self.process = subprocess.Popen([program, identifier, "0"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def time(self, name):
        self.process.stdin.write(name + "\n")
        self.process.stdin.flush()
        fields = self.process.stdout.readline().split()
        if len(fields) != 2 or fields[0] != name:
            raise SystemExit("the client program answered %r for %s" % (fields, name))
        return float(fields[1])

    def close(self):
        self.process.stdin.close()
        if self.process.wait(timeout=60) != 0:
            raise SystemExit("the client program failed")


def round_times(identifier, times):
    """One round: XQ and the client on connections of their own, call for call."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    stopped(xq, xq.AddTarget(identifier))
    client = Client(identifier)
    try:
        calls = operations(xq)
        contexts = logged_contexts(xq, identifier, calls["registers"])
        if contexts != CLIENT_CONTEXTS:
            raise SystemExit("XQ read the contexts %r, the client %r"
                             % (contexts, CLIENT_CONTEXTS))
        for name, call in calls.items():
            for _ in range(REPETITIONS):
                start = time.perf_counter()
                call()
                times["XQ", name].append(time.perf_counter() - start)
                times["client", name].append(client.time(name))
    finally:
        client.close()
        xq.RemoveTarget(identifier)
        xq.Disconnect()


def client_run(proxy, repetitions):
    """The replies of one run of the client program through the proxy, by name."""
    before = len(proxy.replies())
    program = os.path.join(xq_sim_fixture.build_directory(), "bench",
                           "korva_thread_client_bench")
    options = ["%s=%s" % item for item in sorted(proxy.options().items())]
    subprocess.run([program, proxy.identifier, str(repetitions)] + options, check=True,
                   stdout=subprocess.DEVNULL)
    return collections.Counter(command_name(c) for c in proxy.replies()[before:])


def counted_exchanges():
    """XQ's exchanges per operation, and the client's per repetition of both."""
    with board() as counted_board:
        proxy = CountingProxy(counted_board.port).start()
        xq = XQscript.CreateXQ()
        try:
            xq.Disconnect()
            stopped(xq, add_target(xq, proxy))
            script = {name: collections.Counter(exchanges(proxy, call))
                      for name, call in operations(xq).items()}
            xq.Disconnect()
            client = client_run(proxy, 2)
            client.subtract(client_run(proxy, 1))
            return script, +client
        finally:
            xq.Disconnect()
            proxy.stop()


def logged_contexts(xq, identifier, operation):
    """The (context, size) of each context read of operation() through xq, in order, as its
    transaction log records the requests."""
    level = xq.ReadXQSetting("log level")[0]
    xq.WriteXQSetting("log level", level)
    operation()
    xq.WriteXQSetting("log level", level)
    request = re.compile(r"^\S+ \[%s [^\]]*\] (read_setting|read_context)\((.*)\)$"
                         % re.escape(identifier))
    found = [request.match(line) for line in xq.GetCommsDiagnosticLog().splitlines()]
    found = [match for match in found if match]
    marks = [n for n, match in enumerate(found) if match.group(1) == "read_setting"]
    if len(marks) < 2:
        raise SystemExit("the transaction log holds no marks around the register read")
    contexts = []
    for match in found[marks[-2] + 1:marks[-1]]:
        fields = dict(item.split("=", 1) for item in match.group(2).split(", "))
        contexts.append((fields["context"], int(fields["context_size"], 16)))
    return contexts


def kinds(counter):
    return "%d (%s)" % (sum(counter.values()),
                        " ".join("%s %d" % kind for kind in sorted(counter.items())))


def main():
    times = collections.defaultdict(list)
    with board() as timed_board:
        for _ in range(ROUNDS):
            round_times(timed_board.identifier, times)
    script, client = counted_exchanges()
    worst = 0.0
    for name, title in TITLES.items():
        xq_median = statistics.median(times["XQ", name])
        client_median = statistics.median(times["client", name])
        ratio = xq_median / client_median
        worst = max(worst, ratio)
        print("%-28s XQ %8.3f ms (best %8.3f)  client %8.3f ms (best %8.3f)  ratio %5.2f  %s"
              % (title, xq_median * 1e3, min(times["XQ", name]) * 1e3, client_median * 1e3,
                 min(times["client", name]) * 1e3, ratio,
                 "ok" if ratio <= GOAL else "above the goal of %.1fx" % GOAL))
        print("%-28s XQ exchanges %s" % ("", kinds(script[name])))
    print("%-28s client exchanges %s" % ("both, per repetition", kinds(client)))
    return 0 if worst <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
