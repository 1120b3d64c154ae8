"""Loads of a 16 MiB image through XQ-sim serving the simulated MIPS board (its big-endian MIPS32
core, with 32 MiB of RAM), in one run: XQ's LoadHex of srec_cat's Intel HEX file of the image
(linear address records) and LoadSREC of its S-records (S3, S7), each beside LoadBinaryFile of the
same bytes at the same address. The rounds alternate between the three loads; each figure is the
best of its rounds, and the ratios are each text load's time over the binary load's (goal: at
most 1.1). After the rounds each load's bytes are saved back and compared with the image.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board xq_text_load_bench
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/xq_text_load_bench.py
(XQ_SIM names XQ-sim as the Python tests' fixture takes it; the board is found in the same build
tree.)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_sim_fixture import SimulatedBoard  # noqa: E402

ROUNDS = 3
IMAGE_SIZE = 16 << 20
# Where the image goes: kseg0 above the board's demo program, inside the board's RAM.
ADDRESS = 0x80100000
BOARD_RAM = "ram=0x%x" % (32 << 20)
GOAL = 1.1


def text_files(folder):
    """The image, and srec_cat's Intel HEX file and S-records of it at ADDRESS."""
    image = os.path.join(folder, "image.bin")
    generator = random.Random(206)
    with open(image, "wb") as out:
        out.write(generator.randbytes(IMAGE_SIZE))
    placed = ["srec_cat", image, "-binary", "-offset", "0x%x" % ADDRESS]
    hex_file, srec_file = os.path.join(folder, "image.hex"), os.path.join(folder, "image.srec")
    subprocess.run(placed + ["-o", hex_file, "-intel", "-address-length=4"], check=True,
                   env=program_environment())
    subprocess.run(placed + ["-execution-start-address=0x%x" % ADDRESS, "-o", srec_file,
                             "-motorola", "-address-length=4"], check=True,
                   env=program_environment())
    return image, hex_file, srec_file


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    folder = tempfile.mkdtemp(prefix="xq-text-load-bench-")
    try:
        image, hex_file, srec_file = text_files(folder)
        loads = [("LoadBinaryFile", image, lambda xq: xq.LoadBinaryFile(image, ADDRESS)),
                 ("LoadHex", hex_file, lambda xq: xq.LoadHex(hex_file)),
                 ("LoadSREC", srec_file, lambda xq: xq.LoadSREC(srec_file))]
        print("16 MiB image at 0x%08x: %s; best of %d rounds" % (
            ADDRESS, ", ".join("%s %d bytes" % (os.path.basename(path), os.path.getsize(path))
                               for _, path, _ in loads), ROUNDS))
        board = SimulatedBoard(endian="big", tap_items=(BOARD_RAM,)).start()
        xq = XQscript.CreateXQ()
        try:
            xq.Disconnect()
            xq.EnableAllMemory(board.identifier)
            xq.AddTarget(board.identifier)
            xq.Stop()
            times = {name: [] for name, _, _ in loads}
            for _ in range(ROUNDS):
                for name, _, load in loads:
                    times[name].append(timed(lambda: load(xq)))
            with open(image, "rb") as source:
                expected = source.read()
            saved = os.path.join(folder, "saved.bin")
            zeros = os.path.join(folder, "zeros.bin")
            with open(zeros, "wb") as out:
                out.write(bytes(IMAGE_SIZE))
            for name, _, load in loads:
                xq.LoadBinaryFile(zeros, ADDRESS)
                load(xq)
                xq.SaveBinaryFile(saved, ADDRESS, IMAGE_SIZE)
                with open(saved, "rb") as back:
                    if back.read() != expected:
                        raise RuntimeError("%s did not put the image on the board" % name)
        finally:
            xq.Disconnect()
            board.stop()
        best = {name: min(values) for name, values in times.items()}
        for name, _, _ in loads:
            print("  %-16s %8.3f s  %8.0f KB/s" % (name, best[name],
                                                   IMAGE_SIZE / 1024.0 / best[name]))
        print("Ratios (goal: at most %.1f)" % GOAL)
        for name in ("LoadHex", "LoadSREC"):
            ratio = best[name] / best["LoadBinaryFile"]
            print("  %-30s %7.3f%s" % (name + " / LoadBinaryFile", ratio,
                                       "" if ratio <= GOAL else "  (above the goal)"))
        return 0
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
