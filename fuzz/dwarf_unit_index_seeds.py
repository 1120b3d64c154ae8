#!/usr/bin/env python3
"""Writes seeds for dwarf_unit_index_fuzz from real programs: for each program one seed of a
choice byte (bit 0 big-endian, bit 2 8-byte addresses, bit 4 a .debug_types section), the
.debug_abbrev size as two bytes (little-endian), for a program with .debug_types its size as two
more, the .debug_abbrev bytes, the .debug_types bytes and the .debug_info bytes, as
llvm-objcopy-14 copies them out. Programs whose abbreviations or type units exceed the 2-byte
sizes are left out.

Usage: dwarf_unit_index_seeds.py <corpus folder> <program>...
"""
import os
import subprocess
import sys
import tempfile


def dumped(program, name, needed=True):
    """The section's bytes; empty for a section the program lacks when it is not needed."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "section.bin")
        done = subprocess.run(["llvm-objcopy-14", "--dump-section", name + "=" + out, program,
                               os.path.join(scratch, "rest")], check=needed,
                              stderr=None if needed else subprocess.DEVNULL)
        if done.returncode != 0:
            return b""
        with open(out, "rb") as f:
            return f.read()


def seed(program):
    with open(program, "rb") as f:
        elf_class, elf_data = f.read(6)[4:6]
    abbrev = dumped(program, ".debug_abbrev")
    if len(abbrev) > 0xffff:
        return None
    types = dumped(program, ".debug_types", needed=False)
    if len(types) > 0xffff:
        return None
    choice = (elf_data == 2) | (4 if elf_class == 2 else 0) | (16 if types else 0)
    sizes = len(abbrev).to_bytes(2, "little") + (len(types).to_bytes(2, "little") if types else b"")
    return bytes([choice]) + sizes + abbrev + types + dumped(program, ".debug_info")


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
