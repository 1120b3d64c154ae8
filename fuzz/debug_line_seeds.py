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


def write_seeds(corpus, paths, first, second, extra_flags):
    """One seed per program: the setting byte (bit 0 big-endian, bit 1 8-byte addresses, then
    extra_flags), the length of the first section as 4 little-endian bytes, the first section
    and the second."""
    os.makedirs(corpus, exist_ok=True)
    for path in paths:
        with open(path, "rb") as f:
            elf = ELFFile(f)

            def data(name):
                s = elf.get_section_by_name(name)
                return s.data() if s is not None else b""

            one = data(first)
            two = data(second)
            flags = (0 if elf.little_endian else 1) | (2 if elf.elfclass == 64 else 0) | extra_flags
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(bytes([flags]) + struct.pack("<I", len(one)) + one + two)


def main():
    write_seeds(sys.argv[1], sys.argv[2:], ".debug_line", ".debug_line_str", 4 | 8)


if __name__ == "__main__":
    main()
