#!/usr/bin/env python3
"""Writes seeds for dwarf_cfi_fuzz from the call-frame test programs: for each program its
setting byte (bit 0 big-endian, bit 1 8-byte addresses, family bits 0: MIPS), the length of its
.debug_frame as 4 little-endian bytes, its .debug_frame and its .eh_frame.

Usage: dwarf_cfi_seeds.py <corpus folder> <program>...   (python3-pyelftools)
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

            frame = data(".debug_frame")
            eh = data(".eh_frame")
            flags = (0 if elf.little_endian else 1) | (2 if elf.elfclass == 64 else 0)
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(bytes([flags]) + struct.pack("<I", len(frame)) + frame + eh)


if __name__ == "__main__":
    main()
