"""XQtiny from Python beside the protocol client from C++, on one XQ-sim serving the simulated
MIPS board with its core halted: ReadMemoryBlock of 64 KiB (16384 words from the start of kseg0)
and ReadRegisters of the 32 GPRs, against bench/xqtiny_client_bench making the same requests in
the same run. The goal is at most 1.2 times the client's time.

The two sides take turns (the client runs between the script's rounds, on its own connection),
and each figure is the best of its rounds, so that other work on the machine weighs on both.

Run by hand against a tree built with the deliverables and the benchmarks:
  cmake --build build/<tree> --target _XQscript xq_sim_under_test mips_board \\
      mips_board_programs xqtiny_client_bench
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/xqtiny_bench.py
(XQ_SIM names XQ-sim as the Python tests' fixture takes it; the board and the client are found in
the same build tree.)
"""
import os
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
import client_comparison  # noqa: E402

GOAL = 1.2
KSEG0 = 0x80000000
BLOCK_WORDS = 16384
GPRS = list(range(32))
ROUNDS = 3
REPETITIONS = 20


def script_times(identifier):
    """The best time of each operation through XQtiny, on a connection of its own."""
    tiny = XQscript.XQtiny(identifier)
    try:
        tiny.Stop()
        if len(tiny.ReadMemoryBlock(KSEG0, BLOCK_WORDS)) != BLOCK_WORDS:
            raise SystemExit("XQtiny read a short block")
        if len(tiny.ReadRegisters(GPRS)) != len(GPRS):
            raise SystemExit("XQtiny read too few registers")
        return {
            "read_block": min(timeit.repeat(lambda: tiny.ReadMemoryBlock(KSEG0, BLOCK_WORDS),
                                            repeat=REPETITIONS, number=1)),
            "read_gprs": min(timeit.repeat(lambda: tiny.ReadRegisters(GPRS),
                                           repeat=REPETITIONS, number=1)),
        }
    finally:
        tiny.Disconnect()


def main():
    titles = {"read_block": "ReadMemoryBlock of 64 KiB", "read_gprs": "ReadRegisters of 32 GPRs"}
    return client_comparison.compare(
        titles, "XQtiny", script_times,
        lambda identifier: client_comparison.client_times("xqtiny_client_bench", identifier,
                                                          REPETITIONS),
        ROUNDS, GOAL)


if __name__ == "__main__":
    sys.exit(main())
