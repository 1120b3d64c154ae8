#!/usr/bin/env python3
"""Writes seeds for dwarf_cfi_fuzz from the call-frame test programs: for each program its
setting byte (bit 0 big-endian, bit 1 8-byte addresses, family bits 0: MIPS), the length of its
.debug_frame as 4 little-endian bytes, its .debug_frame and its .eh_frame.

Usage: dwarf_cfi_seeds.py <corpus folder> <program>...   (python3-pyelftools)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_line_seeds import write_seeds  # noqa: E402

if __name__ == "__main__":
    write_seeds(sys.argv[1], sys.argv[2:], ".debug_frame", ".eh_frame", 0)
