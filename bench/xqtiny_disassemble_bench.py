"""XQtiny.Disassemble from Python over the .text of the MIPS cross C library handed in as a block
of memory (count -1: to its end), beside mips-linux-gnu-objdump -d -j .text of the library
writing to /dev/null, in the same run; instructions per second, best of three rounds each. The goal
is at least objdump's rate.

Run by hand against a tree built with the deliverables:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board mips_board_programs
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/xqtiny_disassemble_bench.py
(XQ_SIM names XQ-sim as the Python tests' fixture takes it; the board is found in the same tree.)
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
import xq_sim_fixture  # noqa: E402

LIBRARY = "/usr/mips-linux-gnu/lib/libc.so.6"
GOAL = 1.0
ROUNDS = 3


def library_text():
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "text.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", LIBRARY, out],
                       check=True)
        with open(out, "rb") as f:
            return f.read()


def best(run):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    text = library_text()
    code = list(text)
    words = len(text) // 4
    with xq_sim_fixture.SimulatedBoard() as board:
        tiny = XQscript.XQtiny(board.identifier)
        listed = tiny.Disassemble(0, -1, "mips32", "o32", code)
        if len(listed) != words:
            raise SystemExit("XQtiny listed %d of %d words" % (len(listed), words))
        script = best(lambda: tiny.Disassemble(0, -1, "mips32", "o32", code))
        tiny.Disconnect()
    objdump = best(lambda: subprocess.run(["mips-linux-gnu-objdump", "-d", "-j", ".text",
                                           LIBRARY], stdout=subprocess.DEVNULL, check=True))
    ours, theirs = words / script, words / objdump
    print("%d instructions of %s .text" % (words, LIBRARY))
    print("XQtiny.Disassemble: %.3f s, %.0f instructions/s; objdump -d: %.3f s, %.0f "
          "instructions/s" % (script, ours, objdump, theirs))
    print("ratio to objdump %.2f (goal at least %.1f): %s"
          % (ours / theirs, GOAL, "met" if ours / theirs >= GOAL else "missed"))


if __name__ == "__main__":
    main()
