#!/usr/bin/env python3
"""Writes seeds for dwarf_lists_fuzz from the list and frame sections of real programs: for each
program and each of .debug_loc, .debug_loclists, .debug_ranges, .debug_rnglists, .debug_frame
and .eh_frame that it has, one seed of the choice byte (bit 0 big-endian, bit 1 8-byte
addresses), the section kind, the length of the program's .debug_addr and its bytes, and the
section's bytes, as llvm-objcopy-14 copies them out. Sections above 4 KiB are left out.

Usage: dwarf_lists_seeds.py <corpus folder> <program>...
"""
import os
import struct
import subprocess
import sys
import tempfile

SECTIONS = [".debug_loc", ".debug_loclists", ".debug_ranges", ".debug_rnglists", ".debug_frame",
            ".eh_frame"]


def section_bytes(program, section, scratch):
    out = os.path.join(scratch, "section.bin")
    if os.path.exists(out):
        os.remove(out)
    done = subprocess.run(["llvm-objcopy-14", "--dump-section", section + "=" + out, program,
                           os.path.join(scratch, "rest.elf")], stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        return f.read()


def main():
    corpus, programs = sys.argv[1], sys.argv[2:]
    os.makedirs(corpus, exist_ok=True)
    for program in programs:
        with open(program, "rb") as f:
            ident = f.read(6)
        choice = (1 if ident[5] == 2 else 0) | (2 if ident[4] == 2 else 0)
        stem = os.path.splitext(os.path.basename(program))[0]
        with tempfile.TemporaryDirectory() as scratch:
            addr = section_bytes(program, ".debug_addr", scratch) or b""
            for kind, section in enumerate(SECTIONS):
                data = section_bytes(program, section, scratch)
                if not data or len(data) > 4096:
                    continue
                extra = addr if kind in (1, 3) else b""
                name = "%s_%s" % (stem, section.lstrip(".").replace("debug_", ""))
                with open(os.path.join(corpus, name), "wb") as f:
                    f.write(bytes([choice, kind]) + struct.pack("<I", len(extra)) + extra + data)


if __name__ == "__main__":
    main()
