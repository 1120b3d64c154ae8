"""The Korva thread model through XQ from Python beside the protocol client from C++, in one run,
on one XQ-sim over the JTAG chain server's Korva 2.1 core (its thread 0 stopped): ReadRegisters
of every register of the thread's register list that the core holds (the general and the control
registers; the probe refuses the DSP contexts that this core lacks), and ReadMemoryBlock of 64 KiB
(16384 words of the core's local memory), against bench/korva_thread_client_bench making the
requests the thread needs in the same run. The goal is at most 1.1 times the client's time.

The two sides take turns (the client runs between the script's rounds, each on a connection of
its own), and each figure is the best of its rounds. Then the exchanges of each side are counted
by a counting proxy in front of the same kind of board: XQ's per operation, the client's per
repetition of both operations (the difference between a run of two repetitions and a run of one,
so that its connection's own exchanges drop out).

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim jtag_chain_server \\
      korva_thread_client_bench
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      taskset -c 2-14 /usr/bin/python3 bench/korva_thread_bench.py
"""
import collections
import os
import subprocess
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
import client_comparison  # noqa: E402
import xq_sim_fixture  # noqa: E402
from probe_exchanges import CountingProxy, add_target, command_name, exchanges  # noqa: E402
from quv_chain_board import KorvaChainBoard  # noqa: E402

GOAL = 1.1
KORVA_2_1 = 4
# Core registers thread 0 starts with (unit, index, value), so that the reads carry values.
REGISTERS = ((1, 0, 0x1234ABCD), (2, 4, 0x0BADF00D), (3, 0, 0x08001000), (4, 0, 0x08004000))
# The register types of the thread's list that the core holds: core and control registers.
HELD_TYPES = (2, 2048)
LOCAL_MEMORY = 0x08000000
BLOCK_WORDS = 16384
ROUNDS = 5
REPETITIONS = 10
TITLES = {"registers": "ReadRegisters of the thread", "read_block": "ReadMemoryBlock of 64 KiB"}


def board():
    return KorvaChainBoard(KORVA_2_1, REGISTERS)


def register_names(xq):
    """The names of the thread's registers of the held types, in the list's order."""
    definitions = xq.GetRegDefs(0)
    name, kind = definitions[0].index("name"), definitions[0].index("register_type")
    return [row[name] for row in definitions[1:] if row[name] and row[kind] in HELD_TYPES]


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


def script_times(identifier):
    """The best time of each operation through XQ, on a connection of its own."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    stopped(xq, xq.AddTarget(identifier))
    try:
        return {name: min(timeit.repeat(call, repeat=REPETITIONS, number=1))
                for name, call in operations(xq).items()}
    finally:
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


def kinds(counter):
    return "%d (%s)" % (sum(counter.values()),
                        " ".join("%s %d" % kind for kind in sorted(counter.items())))


def main():
    status = client_comparison.compare(
        TITLES, "XQ", script_times,
        lambda identifier: client_comparison.client_times("korva_thread_client_bench",
                                                          identifier, REPETITIONS),
        ROUNDS, GOAL, board())
    script, client = counted_exchanges()
    for name, title in TITLES.items():
        print("%-28s XQ exchanges %s" % (title, kinds(script[name])))
    print("%-28s client exchanges %s" % ("both, per repetition", kinds(client)))
    return status


if __name__ == "__main__":
    sys.exit(main())
