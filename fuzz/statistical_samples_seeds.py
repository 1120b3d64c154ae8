#!/usr/bin/env python3
"""Writes seeds for statistical_samples_fuzz from channel-4 bytes that XQ-sim served from the
simulated board while it ran its profile program, and from that program's sized functions as the
MIPS nm lists them. The bytes are captured by the board's PC-sampling test:

  XQ_PROFILER_CAPTURE=/tmp/capture build/gcc/debug/debug_mips_tests \
      --xq_test_file=debug/threads/mips/tests/mips_pc_sampling_board_test.cpp
  statistical_samples_seeds.py <corpus folder> /tmp/capture.be /tmp/capture.le \
      build/gcc/testing/mips_board/programs/mips_board_profile_be.elf

Each seed takes a window of the capture ('C' records of the board's MIPS profiler), some after the
26-byte restart marker the board's profilers write when they start over; one seed carries the
same PCs as '=' records, as older probes send them.
"""
import os
import struct
import subprocess
import sys

RESTART_MARKER = b"A" + bytes(21) + struct.pack("<I", 3)
WINDOW = 1500


def functions(program):
    listed = subprocess.run(["mips-linux-gnu-nm", "-S", program], check=True,
                            capture_output=True, text=True).stdout
    table = []
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "Tt":
            table.append((int(fields[0], 16) & 0xFFFFFFFF, int(fields[1], 16)))
    return table


def seed(options, table, cuts, channel):
    header = bytes([options, len(table)])
    header += b"".join(struct.pack("<II", start, size) for start, size in table)
    return header + bytes([len(cuts)]) + bytes(cuts) + channel


def pcs(capture):
    """The PCs of the capture's 'C' records (32-bit PC and ASID, little-endian fields)."""
    found = []
    at = 0
    while at + 10 <= len(capture) and capture[at] == ord("C"):
        found.append(struct.unpack_from("<I", capture, at + 4)[0])
        at += capture[at + 1]
    return found


def main(folder, big, little, program):
    os.makedirs(folder, exist_ok=True)
    table = functions(program)
    with open(big, "rb") as f:
        be = f.read()
    with open(little, "rb") as f:
        le = f.read()
    middle = len(be) // 2
    seeds = {
        # From the start, in the collector's own cuts and in one chunk.
        "board_be_start": seed(0x1, table, [250, 0, 199, 11], be[:WINDOW]),
        "board_le_whole": seed(0x1, table, [], le[:WINDOW]),
        # From the middle of a record (the decoder finds the next 'C'), cut at every byte.
        "board_be_middle": seed(0x1, table, [1], be[middle + 3:middle + 3 + WINDOW // 3]),
        # After a restart marker, and the end of the run, where the program waits in _done.
        "board_le_restart": seed(0x1, table, [97, 13], RESTART_MARKER + le[-WINDOW:]),
        # The comms saying the fields come byte-swapped: the board's records then frame otherwise.
        "board_be_swapped": seed(0x3, table, [64], be[:WINDOW // 2]),
    }
    equals = RESTART_MARKER
    for pc in pcs(be)[:120]:
        equals += b"=\x00" + struct.pack(">I", pc) + bytes(5)
    seeds["board_be_equals"] = seed(0x0, table, [11, 5, 0, 40], equals)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
