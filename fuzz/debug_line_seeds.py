#!/usr/bin/env python3
"""Writes seeds for debug_line_fuzz from the line fixtures: for each program its setting byte
(bit 0 big-endian, bit 1 8-byte addresses, bit 2 GNU producer, bit 3 MIPS), the length of its
.debug_line as 4 little-endian bytes, its .debug_line and its .debug_line_str.

Usage: debug_line_seeds.py <corpus folder> <program>...   (python3-pyelftools)
"""
import os
import struct
import sys

from elftools.elf.elffile import ELFFile


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            elf = ELFFile(f)

            def data(name):
                s = elf.get_section_by_name(name)
                return s.data() if s is not None else b""

            line = data(".debug_line")
            strings = data(".debug_line_str")
            flags = (0 if elf.little_endian else 1) | (2 if elf.elfclass == 64 else 0) | 4 | 8
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(bytes([flags]) + struct.pack("<I", len(line)) + line + strings)


if __name__ == "__main__":
    main()
