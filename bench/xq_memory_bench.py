"""XQ's memory operations from Python beside the protocol client from C++, on one XQ-sim serving
the simulated MIPS board: ReadMemoryBlock of 64 KiB (16384 words from the start of kseg0), and
InitMemory and CheckMemory of 1 MiB of words, against bench/xq_memory_client_bench making the same
requests in the same run. The goal is at most 1.1 times the client's time.

The two sides take turns (the client runs between the script's rounds, each on a connection of
its own), and each figure is the best of its rounds, so that other work on the machine weighs on
both. The script uses the deliverable module, whose MIPS thread models serve the board's cores.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board mips_board_programs \\
      xq_memory_client_bench
  XQ_SIM=build/<tree>/bin/XQ-sim /usr/bin/python3 bench/xq_memory_bench.py
(XQ_SIM names XQ-sim as the Python tests' fixture takes it; the board, the module and the client
are found in the same build tree.)
"""
import os
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
import client_comparison  # noqa: E402

GOAL = 1.1
KSEG0 = 0x80000000
# Above the board program's image, as the client's fill.
FILL_START = 0x80100000
BLOCK_WORDS = 16384
FILL_WORDS = 262144
FIRST_VALUE = 0x10000000
INCREMENT = 3
ROUNDS = 3
REPETITIONS = 5


def script_times(identifier):
    """The best time of each operation through XQ, on a connection of its own."""
    xq = XQscript.CreateXQ()
    # XQ-sim is a hardware probe kind: RAM is open only once all memory is enabled.
    xq.EnableAllMemory(identifier)
    xq.AddTarget(identifier)
    try:
        if len(xq.ReadMemoryBlock(KSEG0, BLOCK_WORDS)) != BLOCK_WORDS:
            raise SystemExit("XQ read a short block")
        xq.InitMemory(FILL_START, 4, FILL_WORDS, FIRST_VALUE, INCREMENT)
        if not xq.CheckMemory(FILL_START, 4, FILL_WORDS, FIRST_VALUE, INCREMENT):
            raise SystemExit("XQ's fill did not hold")

        def best(call):
            return min(timeit.repeat(call, repeat=REPETITIONS, number=1))
        return {
            "read_block": best(lambda: xq.ReadMemoryBlock(KSEG0, BLOCK_WORDS)),
            "init_memory": best(lambda: xq.InitMemory(FILL_START, 4, FILL_WORDS, FIRST_VALUE,
                                                      INCREMENT)),
            "check_memory": best(lambda: xq.CheckMemory(FILL_START, 4, FILL_WORDS, FIRST_VALUE,
                                                        INCREMENT)),
        }
    finally:
        xq.RemoveTarget(identifier)
        xq.Disconnect()


def main():
    titles = {"read_block": "ReadMemoryBlock of 64 KiB", "init_memory": "InitMemory of 1 MiB",
              "check_memory": "CheckMemory of 1 MiB"}
    return client_comparison.compare(
        titles, "XQ", script_times,
        lambda identifier: client_comparison.client_times("xq_memory_client_bench", identifier,
                                                          REPETITIONS),
        ROUNDS, GOAL)


if __name__ == "__main__":
    sys.exit(main())
