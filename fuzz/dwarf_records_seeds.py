#!/usr/bin/env python3
"""Writes seeds for dwarf_records_fuzz from the DWARF 5 sections of real programs: for each
program and each of .debug_addr, .debug_rnglists, .debug_loclists, .debug_line, .debug_info and
.debug_macro (of a -g3 build) that it has, one seed of a choice byte (bit 0 big-endian, bit 1
8-byte addresses) and the section's bytes, as llvm-objcopy-14 copies them out.

Usage: dwarf_records_seeds.py <corpus folder> <program>...   (ELF files with DWARF 5)
"""
import os
import subprocess
import sys
import tempfile

SECTIONS = [".debug_addr", ".debug_rnglists", ".debug_loclists", ".debug_line", ".debug_info",
            ".debug_macro"]


def main():
    corpus, programs = sys.argv[1], sys.argv[2:]
    os.makedirs(corpus, exist_ok=True)
    for program in programs:
        with open(program, "rb") as f:
            ident = f.read(6)
        choice = (1 if ident[5] == 2 else 0) | (2 if ident[4] == 2 else 0)
        stem = os.path.splitext(os.path.basename(program))[0]
        with tempfile.TemporaryDirectory() as scratch:
            for section in SECTIONS:
                out = os.path.join(scratch, "section.bin")
                done = subprocess.run(
                    ["llvm-objcopy-14", "--dump-section", section + "=" + out, program,
                     os.path.join(scratch, "rest.elf")], stderr=subprocess.DEVNULL)
                if done.returncode != 0:
                    continue
                with open(out, "rb") as f:
                    data = f.read()
                name = "%s_%s" % (stem, section.lstrip(".").replace("debug_", ""))
                with open(os.path.join(corpus, name), "wb") as f:
                    f.write(bytes([choice]) + data)


if __name__ == "__main__":
    main()
