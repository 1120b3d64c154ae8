#!/usr/bin/env python3
"""Writes seeds for mips32_opcode_walk_fuzz from the opcode sweep files: for each ISA and table
path, the path's first words with the configuration word of that ISA, without and with every
extension flag.

Usage: mips32_opcode_walk_seeds.py <corpus folder>
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEPS = os.path.join(HERE, "..", "disasm", "tests", "fixtures")
ISAS = {"isa32r2": 1, "isa32r6": 6, "isa64r2": 2, "isa64r6": 7}
FLAGS = [0x00, 0x3F]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for isa, code in ISAS.items():
        by_path = {}
        with open(os.path.join(SWEEPS, "mips32_sweep_%s.txt" % isa)) as sweep:
            for line in sweep:
                if line.startswith("#"):
                    continue
                word, path = line.split("\t")[:2]
                by_path.setdefault(path, []).append(int(word, 16))
        for path, words in by_path.items():
            data = b"".join(struct.pack("<II", w, (code << 24) | flags)
                            for w in words[:16] for flags in FLAGS)
            with open(os.path.join(folder, "%s_%s" % (isa, path)), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
