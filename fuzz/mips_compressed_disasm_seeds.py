#!/usr/bin/env python3
"""Writes seeds for mips_compressed_disasm_fuzz from the compressed fixtures that the build makes
(testing/disasm_fixtures: gcc -mips16 and -mmicromips code, gas MIPS16e2 and MIPS16e forms): one
seed a fixture, its .text as halfwords in the fuzz program's layout, under the fixture's mode and
byte order, with a register seed of its own.

Usage: mips_compressed_disasm_seeds.py <compressed_fixtures.txt> <corpus folder>
"""
import os
import subprocess
import sys
import tempfile

# The fuzz program's mode numbers by the fixture's ISA text, and its DSP or copy flag.
MODES = {"micromips": 0, "micromips+dsp": 0 | 8, "micromips64": 1, "mips16": 4, "mips16e2": 5}
LITTLE = 0x10
# Halfwords a seed holds at the most (the program reads no more).
MOST = 512


def text_section(path):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "text.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", path, out],
                       check=True)
        with open(out, "rb") as f:
            return f.read()


def main():
    manifest, corpus = sys.argv[1], sys.argv[2]
    os.makedirs(corpus, exist_ok=True)
    with open(manifest) as rows:
        for number, row in enumerate(rows):
            name, path, order, isa = row.split()[:4]
            if isa not in MODES:
                continue
            flags = MODES[isa] | (LITTLE if order == "le" else 0) | (number % 4) << 5
            text = text_section(path)[:2 * MOST]
            seed = bytes([flags]) + (0x0123456789ABCDEF * (number + 1) % 2**64).to_bytes(8, "big")
            for i in range(0, len(text) - 1, 2):
                pair = text[i:i + 2]
                seed += pair if order == "be" else pair[::-1]
            with open(os.path.join(corpus, name), "wb") as out:
                out.write(seed)


if __name__ == "__main__":
    main()
