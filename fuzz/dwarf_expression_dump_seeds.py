#!/usr/bin/env python3
"""Writes seeds for dwarf_expression_dump_fuzz from real programs: every distinct exprloc or
block expression of .debug_info (as pyelftools reads it), and the .debug_loc, .debug_frame and
.eh_frame sections as llvm-objcopy-14 copies them out, each after the choice byte (bit 0
big-endian, bit 1 8-byte addresses) and the kind (0 expression, 1 .debug_loc, 2 .debug_frame,
3 .eh_frame). Sections above 4 KiB are left out.

Usage: dwarf_expression_dump_seeds.py <corpus folder> <program>...
"""
import os
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

SECTIONS = {".debug_loc": 1, ".debug_frame": 2, ".eh_frame": 3}
BLOCKS = {"DW_FORM_exprloc", "DW_FORM_block1", "DW_FORM_block2", "DW_FORM_block4"}


def main():
    corpus, programs = sys.argv[1], sys.argv[2:]
    os.makedirs(corpus, exist_ok=True)
    for program in programs:
        stem = os.path.splitext(os.path.basename(program))[0]
        with open(program, "rb") as f:
            elf = ELFFile(f)
            choice = (1 if not elf.little_endian else 0) | (2 if elf.elfclass == 64 else 0)
            blocks = set()
            if elf.has_dwarf_info():
                for unit in elf.get_dwarf_info().iter_CUs():
                    for die in unit.iter_DIEs():
                        for attribute in die.attributes.values():
                            if attribute.form in BLOCKS and attribute.value:
                                blocks.add(bytes(attribute.value))
        for i, block in enumerate(sorted(blocks)[:40]):
            with open(os.path.join(corpus, "%s_expr%02d" % (stem, i)), "wb") as f:
                f.write(bytes([choice, 0]) + block)
        with tempfile.TemporaryDirectory() as scratch:
            for section, kind in SECTIONS.items():
                out = os.path.join(scratch, "section.bin")
                done = subprocess.run(["llvm-objcopy-14", "--dump-section", section + "=" + out,
                                       program, os.path.join(scratch, "rest.elf")],
                                      stderr=subprocess.DEVNULL)
                if done.returncode != 0 or not os.path.exists(out):
                    continue
                with open(out, "rb") as f:
                    data = f.read()
                os.remove(out)
                if data and len(data) <= 4096:
                    name = "%s_%s" % (stem, section.lstrip(".").replace("debug_", ""))
                    with open(os.path.join(corpus, name), "wb") as f:
                        f.write(bytes([choice, kind]) + data)


if __name__ == "__main__":
    main()
