#!/usr/bin/env python3
"""Writes seeds for mips_disasm_fuzz from the disassembly fixtures: each seed is the header (mode
word, option word, register bytes, ABI and shape byte) and the start of a fixture's .text, taken
with objcopy.

Usage: mips_disasm_seeds.py <corpus folder> <fixture manifest>
"""
import os
import struct
import sys

# The start of a program's .text, as the cache's seeds take it.
from disasm_cached_model_seeds import text_of

MODES = {"mips32": 0x1000000, "mips64": 0x2000000, "mips32r6": 0x6000000,
         "mips64r6": 0x7000000}
ASES = {"3d": 0x1, "smart": 0x2, "mt": 0x4, "dsp": 0x8, "msa": 0x10}
# Options: tracing, and tracing with show_isa and uppercase.
OPTIONS = [0x4, 0x102004]


def mode_of(text):
    pieces = text.split("+")
    word = MODES[pieces[0]]
    for ase in pieces[1:]:
        word |= ASES[ase]
    return word


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    with open(sys.argv[2]) as manifest:
        for number, line in enumerate(manifest):
            name, path, order, isa = line.split()[:4]
            # ABI 4 (numeric) or 6 (o32), 64-bit addresses for the 64-bit sets, the byte order,
            # and every other fixture with a register that fails.
            shape = (4 if number % 2 else 6) | (0x10 if order == "be" else 0)
            if "64" in isa:
                shape |= 0x20
            if number % 3 == 0:
                shape |= 0x80
            header = struct.pack("<IIQB", mode_of(isa), OPTIONS[number % 2],
                                 0x0123456789ABCDEF ^ number, shape)
            with open(os.path.join(corpus, name), "wb") as f:
                f.write(header + text_of(path))
    # nanoMIPS words, which the engine shows as data.
    with open(os.path.join(corpus, "nanomips"), "wb") as f:
        f.write(struct.pack("<IIQB", 0xD000000, 0x2000, 7, 0x16) + bytes(range(64)))


if __name__ == "__main__":
    main()
