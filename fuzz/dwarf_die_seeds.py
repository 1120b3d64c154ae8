#!/usr/bin/env python3
"""Writes seeds for dwarf_die_fuzz from real programs: for each program one seed of a choice
byte (bit 0 big-endian, bit 2 8-byte addresses, bit 4 the keeping reporter), the .debug_abbrev
and .debug_str sizes as two bytes each (little-endian), then the .debug_abbrev, .debug_str and
.debug_info bytes. Programs whose abbreviations or strings exceed the 2-byte sizes are left out.

Usage: dwarf_die_seeds.py <corpus folder> <program>...
"""
import sys

from dwarf_unit_index_seeds import dumped, write_seeds


def seed(program):
    with open(program, "rb") as f:
        elf_class, elf_data = f.read(6)[4:6]
    abbrev = dumped(program, ".debug_abbrev")
    strings = dumped(program, ".debug_str")
    if len(abbrev) > 0xffff or len(strings) > 0xffff:
        return None
    choice = (elf_data == 2) | (4 if elf_class == 2 else 0) | 16
    return (bytes([choice]) + len(abbrev).to_bytes(2, "little") +
            len(strings).to_bytes(2, "little") + abbrev + strings +
            dumped(program, ".debug_info"))


if __name__ == "__main__":
    write_seeds(seed, sys.argv[1:])
