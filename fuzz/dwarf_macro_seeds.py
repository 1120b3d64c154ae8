#!/usr/bin/env python3
"""Writes seeds for dwarf_macro_fuzz from the macro sections of real -g3 programs: for each
program, one seed of the choice byte (bit 0 set for .debug_macro, bit 1 for a big-endian
program), the length of the program's .debug_str and its bytes, and the .debug_macinfo or
.debug_macro bytes, as llvm-objcopy-14 copies them out.

Usage: dwarf_macro_seeds.py <corpus folder> <program>...
"""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dwarf_lists_seeds import section_bytes  # noqa: E402


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for program in sys.argv[2:]:
            with open(program, "rb") as f:
                big = f.read(6)[5] == 2
            strings = section_bytes(program, ".debug_str", scratch) or b""
            for bit, section in ((0, ".debug_macinfo"), (1, ".debug_macro")):
                data = section_bytes(program, section, scratch)
                if not data:
                    continue
                choice = bit | (2 if big else 0)
                name = os.path.splitext(os.path.basename(program))[0]
                with open(os.path.join(corpus, name), "wb") as f:
                    f.write(bytes([choice]) + struct.pack("<I", len(strings)) + strings + data)


if __name__ == "__main__":
    main()
