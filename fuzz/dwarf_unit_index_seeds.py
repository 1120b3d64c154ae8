#!/usr/bin/env python3
"""Writes seeds for dwarf_unit_index_fuzz from real programs: for each program one seed of a
choice byte (bit 0 big-endian, bit 2 8-byte addresses), the .debug_abbrev size as two bytes
(little-endian), the .debug_abbrev bytes and the .debug_info bytes, as llvm-objcopy-14 copies
them out. Programs whose abbreviations exceed the 2-byte size are left out.

Usage: dwarf_unit_index_seeds.py <corpus folder> <program>...
"""
import os
import subprocess
import sys
import tempfile


def dumped(program, name):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "section.bin")
        subprocess.run(["llvm-objcopy-14", "--dump-section", name + "=" + out, program,
                        os.path.join(scratch, "rest")], check=True)
        with open(out, "rb") as f:
            return f.read()


def seed(program):
    with open(program, "rb") as f:
        elf_class, elf_data = f.read(6)[4:6]
    abbrev = dumped(program, ".debug_abbrev")
    if len(abbrev) > 0xffff:
        return None
    choice = (elf_data == 2) | (4 if elf_class == 2 else 0)
    return bytes([choice]) + len(abbrev).to_bytes(2, "little") + abbrev + dumped(
        program, ".debug_info")


def write_seeds(make_seed, arguments):
    """Writes make_seed(program) for each program of the arguments into the corpus folder."""
    for program in arguments[1:]:
        data = make_seed(program)
        if data is not None:
            name = os.path.splitext(os.path.basename(program))[0]
            with open(os.path.join(arguments[0], name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    write_seeds(seed, sys.argv[1:])
