#!/usr/bin/env python3
"""Writes seeds for disasm_cached_model_fuzz from MIPS programs: each seed is a run of reads (in
the fuzz program's layout) over the start of a program's .text section, taken with objcopy.

Usage: disasm_cached_model_seeds.py <corpus folder> <program>...
"""
import os
import struct
import subprocess
import sys
import tempfile

# At most this much of a section, so that the seeds stay small.
TEXT_BYTES = 2048

# (offset from 32 bytes before the code, length, unit index, limit, flags, register): reads
# that overlap, touch, fill gaps, come back short, run past the end, and one of space 1.
READS = [
    (32, 16, 2, 0xFF, 0, 31),
    (64, 8, 0, 0xFF, 0, 2),
    (40, 40, 1, 0xFF, 0, 31),
    (30, 8, 2, 1, 0, 71),
    (96, 4, 2, 0xFF, 1, 72),
    (100, 64, 0, 3, 0, 2),
    (32, 0x8900, 2, 0xFF, 0, 5),
    (48, 12, 4, 0xFF, 2, 6),
    (TEXT_BYTES + 16, 32, 3, 0xFF, 0, 7),
]


def text_of(program):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "text.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", program, out],
                       check=True)
        with open(out, "rb") as f:
            return f.read()[:TEXT_BYTES]


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    for program in sys.argv[2:]:
        seed = bytes([len(READS)])
        for offset, length, unit, limit, flags, register in READS:
            seed += struct.pack("<HHBBBB", offset, length, unit, limit, flags, register)
        seed += text_of(program)
        name = os.path.splitext(os.path.basename(program))[0]
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
