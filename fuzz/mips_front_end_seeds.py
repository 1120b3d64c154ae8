#!/usr/bin/env python3
"""Writes seeds for mips_front_end_fuzz from MIPS programs: for each program, a few runs of 16
bytes of its .text (taken with objcopy) in the fuzz program's layout, under ISA words of the
program's kind and others, with and without tracing, ra and t9 set, at aligned and misaligned
addresses.

Usage: mips_front_end_seeds.py <corpus folder> <program>...
"""
import os
import struct
import sys

from disasm_cached_model_seeds import text_of

# (flags, ISA word, address offset, offset choice): big or little order comes from the name.
CASES = [
    (0x14, 0x00000000, 0x1000, 0),
    (0x10, 0x01000000, 0x1004, 1),
    (0x14, 0x07000000, 0x1002, 5),
    (0x16, 0x06000000, 0x1001, 9),
    (0x1C, 0x03000000, 0x1000, 2),
    (0x14, 0x0A000008, 0x1006, 3),
    (0x04, 0x10000000, 0x1000, 0),
]


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    for program in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(program))[0]
        little = 1 if "_le" in name else 0
        text = text_of(program)
        for n, (flags, isa, address, offset) in enumerate(CASES):
            start = (16 * 7 * n) % max(len(text) - 16, 1)
            registers = struct.pack("<BIBI", 31, 0x80001235, 25, 0x80001040)
            seed = (bytes([flags | little]) + struct.pack("<II", isa, address) +
                    bytes([offset, 2]) + registers + text[start:start + 16])
            with open(os.path.join(corpus, "%s_%d" % (name, n)), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
